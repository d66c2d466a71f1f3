// vurdata: the installation and data tool of the suite.
#include <ctime>
#include <iostream>

#include "apps/vurdata/vurdata.h"

int main(int argc, char** argv) {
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
