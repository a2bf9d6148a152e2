// SPDX-License-Identifier: Apache-2.0
// qltab's messages through gettext (text domain "qltab").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qltab::i18n {

inline constexpr const char* TEXT_DOMAIN = "qltab";

// setlocale(LC_ALL, ""), then the catalogues bound from LocaleDir() and the
// domain made the default. False when the environment's locale cannot be set
// (messages then stay in English); call again after changing LANGUAGE.
bool Init();

// Init, once: before the first message is composed (Translate, ToLocale and
// FromLocale call it themselves). A run that shows no message sets up no
// locale and loads no catalogue; nor does one whose environment asks for the
// C locale in every category (C, POSIX, C.UTF-8) with no LANGUAGE, which
// shows the same messages in the locale the program starts in.
void Prepare();

// The set-up is due from here on (a run starts on its files): the first
// message that reads the locale without a translation of its own (an error's
// text, a number formatted) makes it then (PrepareIfDue), so that every
// message reads as if it had been made here.
void SetUpDue();
// Init where the set-up is due and not yet made.
void PrepareIfDue();

// $QLTAB_LOCALEDIR when set and not empty, else the locale directory beside
// the program as the install lays it out (bin/../share/locale), when there is
// one, else the configured install's.
const char* LocaleDir();

// The translation of `msgid` in the domain, or `msgid` itself, in UTF-8
// (ToLocale converts a whole message at its output); the first call before
// Init makes it.
const char* Translate(const char* msgid);

// A message in UTF-8 in the character set of the locale's LC_CTYPE, so that
// under a legacy locale (zh_TW.BIG5) every part of it, the characters named
// included, is in that code set; a character the set lacks becomes '?'. Under
// a UTF-8 or ASCII locale the text is returned as it is.
std::string ToLocale(std::string_view utf8);

// Text in the character set of the locale's LC_CTYPE (an argument typed
// there) as UTF-8; nothing when it is not valid in that set. Under a UTF-8 or
// ASCII locale the text is returned as it is.
std::optional<std::string> FromLocale(std::string_view text);

} // namespace qltab::i18n

// Marks a message for translation (xgettext -k_ -kN_).
#define _(msgid) ::qltab::i18n::Translate(msgid)
// Marks a message for the catalogue without translating it here.
#define N_(msgid) msgid
