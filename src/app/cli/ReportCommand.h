#pragma once

#include "app/cli/CommandLine.h"

namespace db {
class DbConnection;
}
namespace ui {
class ConsoleWindowSystem;
}

namespace app {

// --report SERIAL FROM TO FILE: the period report of the registered system line.target as a PDF in
// line.file. FROM and TO (line.middle) as report/Period.h reads them. The file is written beside its
// final name and renamed once whole, so that a failure leaves no part of it and an earlier file of
// that name stays as it was. The exit code.
int RunReportCommand(db::DbConnection& database, ui::ConsoleWindowSystem& console, const CommandLine& line);

} // namespace app
