// A small program for the terminal tests of the line editor: a framed window
// over a patterned screen with a plain field and a choice field. Enter, Tab
// and Down go to the next field, Up and Shift+Tab to the previous one, a click
// on a field's row selects it, Esc closes the window. With the window closed
// the program waits for one more key, so the restored screen can be looked
// at, and then prints the values and the ending keys on the normal terminal.
//
// Usage: edit_demo WORKFOLDER/
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "input/exit_keys.h"
#include "input/key_input.h"
#include "input/line_editor.h"
#include "platform/cp850.h"
#include "platform/services.h"
#include "platform/terminal_console.h"
#include "screen/screen.h"
#include "screen/window_stack.h"

namespace {

struct Field {
  int16_t row, column, width;
  std::string text;
  std::string options;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: edit_demo WORKFOLDER/\n");
    return 2;
  }
  std::string error;
  std::unique_ptr<vur::TerminalConsole> console = vur::TerminalConsole::Open(&error);
  if (!console) {
    std::fprintf(stderr, "edit_demo: %s\n", error.c_str());
    return 1;
  }
  vur::Session session;
  session.WorkFolder = argv[1];
  session.colours = {vur::ColourPair{15, 0}, {7, 0}, {0, 7}, {0, 7}, {0, 7}};
  vur::ProcessEnvironment environment;
  vur::SystemClock clock;
  vur::MemoryClipboard clipboard;
  vur::FakeProcesses processes;
  vur::Platform platform{*console, environment, clock, clipboard, processes};
  vur::Screen screen{*console, session};
  vur::Input input{screen, platform};

  // A pattern the window covers, to see it come back.
  vur::SetAttribute(screen, "n");
  console->Clear();
  for (int16_t row = 1; row <= vur::ScreenRows(screen); ++row) {
    vur::PlaceCursor(screen, row, 1);
    std::string line = "FONS " + std::to_string(row) + " ";
    while (line.size() < std::size_t(vur::ScreenColumns(screen))) line += "\xb1";
    line.resize(std::size_t(vur::ScreenColumns(screen)));
    vur::WriteText(screen, line);
  }

  vur::SetAttribute(screen, "+n");
  vur::PushWindow(screen, 5, 10, 11, 60);
  vur::DrawFrame(screen, 2);
  vur::SetAttribute(screen, "-");
  vur::PlaceCursor(screen, 2, 2);
  vur::WriteText(screen, "Nom:");
  vur::PlaceCursor(screen, 4, 2);
  vur::WriteText(screen, "Accepta:");

  std::vector<Field> fields = {{2, 8, 0, std::string(20, ' '), ""},
                               {4, 13, 0, "S", "|S,S\xa1|N,No"}};
  for (auto& f : fields) {
    vur::PlaceCursor(screen, f.row, f.column);
    vur::SetAttribute(screen, "h");
    vur::WriteText(screen, f.options.empty() ? f.text : std::string("S\xa1"));
  }

  std::vector<vur::KeyCode> endings;
  std::size_t current = 0;
  for (;;) {
    Field& f = fields[current];
    vur::SetChoiceList(input, f.options);
    vur::EditResult edit = vur::EditLine(input, {f.row, f.column, f.width}, f.text, 1);
    f.text = std::move(edit.text);
    const vur::KeyCode key = edit.key;
    endings.push_back(key);
    if (key == vur::key::kEsc) break;
    if (key == vur::key::kEnter || key == vur::key::kDown) {
      current = (current + 1) % fields.size();
    } else if (key == vur::key::kUp) {
      current = (current + fields.size() - 1) % fields.size();
    } else if (key < 0) {
      // A click outside the edited field: take the field on the clicked row.
      const int clickRow = (-int(key)) % 100 - vur::WindowFirstRow(screen) + 1;
      for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i].row == clickRow) current = i;
    }
  }
  vur::PopWindow(screen);
  console->SetCursorSize(0);
  vur::WaitKey(input);
  console.reset();

  std::printf("NOM=[%s]\n", vur::Cp850ToUtf8(fields[0].text).c_str());
  std::printf("ACCEPTA=[%s]\n", vur::Cp850ToUtf8(fields[1].text).c_str());
  std::printf("KEYS=");
  for (std::size_t i = 0; i < endings.size(); ++i)
    std::printf("%s%d", i ? "," : "", int(endings[i]));
  std::printf("\n");
  return 0;
}
