// What vurdata says, in the user's language. Every text is written twice in
// texts.h: in English, and in Catalan, which is also its key in the
// installation's catalogue LOCALE\VURDATA.LNG (the same catalogue files the
// module reads, through the same lookup); Spanish, Galician and Aranese come
// from there. Placeholders %1 to %9 stand for the values filled in.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/vurdata/texts.h"
#include "core/catalogue.h"
#include "core/session.h"
#include "platform/services.h"

namespace vur::vurdata {

// A message not yet in words: which text, and the values for its places:
// first the args, then the inner messages put in words (a record's name, a
// problem of a field).
struct Message {
  Msg id{};
  std::vector<std::string> args;  // UTF-8
  std::vector<Message> inner;
};

inline Message Say(Msg id, std::vector<std::string> args = {}, std::vector<Message> inner = {}) {
  return Message{id, std::move(args), std::move(inner)};
}

// An errno value as a message: the cause in the user's words from the
// suite's table (core/file_errors), never the C library's English.
Message SystemError(int error);

// The text of `id` in English or Catalan, with its places filled.
std::string FillPlaces(std::string_view text, const std::vector<std::string>& args);
const Text& TextOf(Msg id);

class Messages {
 public:
  // English.
  Messages() = default;

  // The language of the installation at `root` (a host path; empty for
  // none): Orvo.ini [Usuari] Idioma, Catalan for any code but SPA, GLG and
  // OCI, as the suite reads it. English when there is no installation there
  // or when the locale (LC_ALL, LC_MESSAGES, LANG, the first one set) asks
  // for English.
  static Messages For(const std::string& root, const Environment& env);

  bool English() const { return english_; }
  // The installation's Orvo.ini when it is there and cannot be read
  // ("path: cause"): the language is not known, and the command must not
  // go on as if the settings were empty.
  const std::optional<std::string>& UnreadableSettings() const { return unreadableSettings_; }
  // The installation's language code ("CAT", "SPA", ...), "ENG" for English.
  std::string LanguageCode() const;

  // The message in words (UTF-8).
  std::string Text(const Message& message) const;
  std::string Text(Msg id, std::vector<std::string> args = {},
                   std::vector<Message> inner = {}) const {
    return Text(Message{id, std::move(args), std::move(inner)});
  }

 private:
  bool english_ = true;
  std::optional<std::string> unreadableSettings_;
  bool catalogueThere_ = false;
  Session session_;
  mutable Catalogue catalogue_;
};

// Whether the locale's language is English ("en", "en_GB.UTF-8").
bool LocaleAsksForEnglish(const Environment& env);

}  // namespace vur::vurdata
