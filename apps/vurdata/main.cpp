// vurdata: the installation and data tool of the suite.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>

#include "apps/vurdata/vurdata.h"
#include "platform/temporary_files.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("vurdata %s\n", VUR_VERSION);
    return 0;
  }
  // A file being written when SIGTERM, SIGHUP or SIGINT ends the program
  // goes with it; the data files' own transactions see to the data.
  vur::RemoveTemporariesOnEndingSignals();
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char today[16];
  std::strftime(today, sizeof today, "%Y%m%d", &local);

  std::unique_ptr<vur::RecordManager> engine = vur::NewRecordManager();
  vur::ProcessEnvironment env;
  vur::vurdata::ToolContext context{*engine, std::cout, std::cerr, today, &env};
  std::vector<std::string> args(argv + 1, argv + argc);
  int code = vur::vurdata::RunVurdata(context, args);
  std::cout.flush();
  return code;
}
