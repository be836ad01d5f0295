/*
 * Gives the action and observer base classes neutral callbacks, so that a derived class overrides
 * just what it needs. Notifications do nothing, while EndTable and CheckToken accept. NewAction
 * answers with the object itself, so one action serves nested tables too.
 */
#include "ParseTable.h"

namespace kvparser
{

CParseAction::CParseAction() : m_pCodeParser(nullptr) {}

CParseAction::~CParseAction() = default;

CParseAction* CParseAction::NewAction(const char16_t*)
{
    return this;
}

void CParseAction::BeginTable(const char16_t*) {}

bool CParseAction::EndTable(const char16_t*)
{
    return true;
}

void CParseAction::FailTable(const char16_t*) {}

void CParseAction::Reset() {}

void CParseAction::OnLiteral(const CString&, bool, int) {}

void CParseAction::OnSubTable(const char16_t*, bool) {}

bool CParseAction::CheckToken(const char16_t*, const void*)
{
    return true;
}

// An observer starts unmuted.
CParseObserver::CParseObserver() : m_bMute(false) {}

CParseObserver::~CParseObserver() = default;

void CParseObserver::OnParseBegin() {}

void CParseObserver::OnParseEnd(bool) {}

void CParseObserver::OnPosition(const CSourceRef&) {}

void CParseObserver::Reset() {}

void CParseObserver::OnMessage(const char16_t*) {}

void CParseObserver::OnError(int, int) {}

void CParseObserver::OnToken(const char16_t*) {}

} // namespace kvparser
