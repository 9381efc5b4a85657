#ifndef VARNO_TOOLS_METHOD_LOG_H
#define VARNO_TOOLS_METHOD_LOG_H

#include <cstdio>
#include <string>

namespace varno::cli {

// The methods write their messages only to their log stream, so a front end gives each
// method a scratch stream and quotes from it.
//
// The last message the method logged after position `from` of `log` ("TAG: message" lines;
// the NLPQL report appended to the log is skipped); empty when there is none. Leaves the
// stream positioned at its end.
std::string lastMethodMessage(FILE* log, long from);

}  // namespace varno::cli

#endif
