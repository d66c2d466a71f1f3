// The operating-system services the suite relies on besides the console:
// environment, clock, clipboard, child processes and the keyboard's Insert
// toggle. Each is a small interface with a real and an in-memory version.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/console.h"

namespace vur {

class Environment {
 public:
  virtual ~Environment() = default;
  // The variable's value as code page 850 bytes; empty when it is not set.
  virtual std::string Get(const std::string& name) const = 0;
};

// The process environment.
class ProcessEnvironment : public Environment {
 public:
  std::string Get(const std::string& name) const override;
};

class MemoryEnvironment : public Environment {
 public:
  MemoryEnvironment() = default;
  MemoryEnvironment(std::map<std::string, std::string> values) : values_(std::move(values)) {}
  std::string Get(const std::string& name) const override {
    auto it = values_.find(name);
    return it == values_.end() ? std::string() : it->second;
  }
  void Set(const std::string& name, const std::string& value) { values_[name] = value; }

 private:
  std::map<std::string, std::string> values_;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual void SleepMilliseconds(int32_t ms) = 0;
  // A uniform random fraction in [0, 1).
  virtual double Random() = 0;
};

class SystemClock : public Clock {
 public:
  SystemClock();
  void SleepMilliseconds(int32_t ms) override;
  double Random() override;

 private:
  uint64_t state_;
};

// Records the sleeps instead of sleeping; random values come from a list.
class FakeClock : public Clock {
 public:
  void SleepMilliseconds(int32_t ms) override { sleeps.push_back(ms); }
  double Random() override {
    if (randoms.empty()) return 0.0;
    double r = randoms.front();
    randoms.erase(randoms.begin());
    return r;
  }
  std::vector<int32_t> sleeps;
  std::vector<double> randoms;
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Texts are code page 850 bytes; conversion happens inside.
  virtual std::string Get() = 0;
  virtual void Put(const std::string& text) = 0;
};

class MemoryClipboard : public Clipboard {
 public:
  std::string Get() override { return text; }
  void Put(const std::string& value) override { text = value; }
  std::string text;
};

class Processes {
 public:
  virtual ~Processes() = default;
  // Starts a command line (program and blank-separated arguments, no shell),
  // waits for its end and returns its exit code, or -1 when it could not be
  // started.
  virtual int RunAndWait(const std::string& commandLine) = 0;
  // The same with the program and its arguments already apart, for a line
  // built from outside text: an argument holding a blank (or an empty one)
  // would change what a command line means, so it is refused with -1 unless
  // an implementation passes the arguments apart.
  virtual int RunProgramAndWait(const std::vector<std::string>& arguments) {
    std::string commandLine;
    for (const std::string& a : arguments) {
      if (a.empty() || a.find_first_of(" \t") != std::string::npos) return -1;
      if (!commandLine.empty()) commandLine.push_back(' ');
      commandLine += a;
    }
    return commandLine.empty() ? -1 : RunAndWait(commandLine);
  }
};

class FakeProcesses : public Processes {
 public:
  int RunAndWait(const std::string& commandLine) override {
    commands.push_back(commandLine);
    if (onRun) return onRun(commandLine);
    return result;
  }
  std::vector<std::string> commands;
  std::function<int(const std::string&)> onRun;
  int result = 0;
};

// The services one run of a program uses, handed down from the top.
struct Platform {
  Console& console;
  Environment& environment;
  Clock& clock;
  Clipboard& clipboard;
  Processes& processes;
  // The keyboard's Insert toggle, kept for the whole run.
  bool insertMode = true;
};

}  // namespace vur
