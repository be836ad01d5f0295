/*
 * Defines the destructor of CParseRecovery out of line, with default behaviour.
 */
#include "ParseRecovery.h"

namespace kvparser
{

CParseRecovery::~CParseRecovery() = default;

} // namespace kvparser
