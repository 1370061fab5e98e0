// Exit statuses shared by the demo and every tool.
#pragma once

// A fatal error of the demo: the process ends at once with this status (255).
#define STATUS_FATAL (-1)
// A tool's work failed (a file it could not read or write, a refused input).
#define STATUS_FAILED 1
// A tool was called with a command line it does not understand.
#define STATUS_USAGE 2
