/*
 * Renders the command tree as two texts, a Markdown page and a roff man page. Both walk the same
 * commands and flags and share the helpers for value types, defaults and usage lines as well as
 * the table of environment variables, but each has its own escaping and flag layout. Nothing is
 * written to disk here, and the result depends only on the tree and the literals, so equal trees
 * give equal pages.
 */
#include "docs/reference.h"

#include <utility>
#include <vector>

namespace xfr::docs {
namespace {

using cli::ArgRule;
using cli::Command;
using cli::Flag;
using cli::FlagType;

// One entry serves both pages: the Markdown page inserts the strings as they are, the name between
// backquotes, and the man page escapes them. They must therefore hold plain text without the
// markup of either format.
struct Note {
  const char* name;
  const char* text;
};

// What the program reads besides its command line.
const Note kEnvironment[] = {
    {"XFR_ENDPOINT, XFR_USERID, XFR_ACCESSKEYID, XFR_ACCESSKEYSECRET",
     "connection settings used when neither a flag nor ~/.xfrutilconfig gives them"},
    {"XFR_PROFILE",
     "the named profile ~/.xfrutilconfig.d/NAME to use (and for auth-config to write) in place "
     "of ~/.xfrutilconfig; a profile that does not exist is a failure, never a fall-back"},
    {"XFR_MAX_ATTEMPTS",
     "attempts a request may have in all (1 to 10, default 1); GET, PUT and DELETE requests are "
     "sent again after a connection failure or a 429, 500, 502, 503 or 504 answer, after a "
     "jittered back-off (1 s doubling up to 20 s) or the answer's Retry-After (at most 20 s); "
     "POST requests never"},
    {"XFR_CONNECT_TIMEOUT", "seconds connecting may take (default 30, 0 for no limit)"},
    {"XFR_READ_TIMEOUT",
     "seconds an exchange may go without receiving a byte once connected (default 120, 0 for no "
     "limit)"},
    {"XFR_REQUEST_TIMEOUT",
     "seconds a whole exchange may take, from connecting to the answer's last byte (default 300, "
     "0 for no limit)"},
    {"HTTPS_PROXY, HTTP_PROXY, NO_PROXY (and lower-case forms)", "proxy routing"},
    {"SSL_CERT_FILE, SSL_CERT_DIR",
     "certificates to trust instead of the system's; only regular files of at most 16 MiB (and "
     "no more than that together) are read"},
    {"DEBUG", "with the element tovi, a trace of each request and answer on standard output"},
    {"KESTREL_CLOUD_USER_AGENT", "text added to the user agent"},
    {"HOME", "where .xfrutilconfig is read and written"},
};

const char* TypeWord(const Flag& f) {
  switch (f.type) {
    case FlagType::String: return "string";
    case FlagType::Int32: return "int32";
    case FlagType::Int64: return "int";
    case FlagType::Bool: return "";
  }
  return "";
}

// A default worth stating: not a "not given" sentinel, not the type's zero.
std::string DefaultOf(const Flag& f) {
  const std::string& d = f.default_text;
  // The text is compared whatever the flag's type, so a String flag with the default "0" shows
  // none either, while "10" is shown. An empty result tells both flag lists to leave the default
  // out.
  if (d.empty() || d == "undefined" || d == "-9999" || d == "0" || d == "false") return "";
  return d;
}

std::string UsageLine(const cli::CommandTree& tree, const Command& c) {
  std::string use = tree.name + " " + c.name;
  if (c.args == ArgRule::ExactlyOne) use += " <name>";
  // This command's argument is one of four shells, so the line is written anew in place of the
  // generic form. The flags part is appended afterwards in either case.
  if (c.name == "completion") use = tree.name + " completion bash|zsh|fish|powershell";
  return use + (c.flags.All().empty() ? "" : " [flags]");
}

// ---- Markdown ----

std::string Cell(const std::string& s) {
  std::string out;
  // A bare pipe would end the table cell, so "a|b" becomes "a\|b". A line break passes through and
  // would end the row, so help texts must be single lines.
  for (char c : s) out += c == '|' ? std::string("\\|") : std::string(1, c);
  return out;
}

std::string FlagTable(const cli::FlagSet& flags) {
  std::string s = "| Flag | Value | Help |\n|---|---|---|\n";
  for (const Flag& f : flags.All()) {
    std::string name = "`--" + f.name + "`";
    if (f.shorthand) name = std::string("`-") + f.shorthand + "`, " + name;
    std::string help = Cell(f.usage);
    if (!DefaultOf(f).empty()) help += " (default " + Cell(DefaultOf(f)) + ")";
    s += "| " + name + " | " + TypeWord(f) + " | " + help + " |\n";
  }
  return s;
}

// ---- roff ----

std::string Roff(const std::string& s) {
  std::string out;
  for (char c : s) {
    // A backslash starts an escape in roff, and \e prints one. A plain hyphen may be set as a
    // typographic one, while \- keeps option names such as --help fit for copying.
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else out += c;
  }
  // A line may not start with a control character.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
  return out;
}

std::string RoffFlags(const cli::FlagSet& flags) {
  std::string s;
  for (const Flag& f : flags.All()) {
    // After .TP the next line is the hanging tag and the line after it the indented text, so the
    // line break before the usage is what separates the two.
    s += ".TP\n";
    if (f.shorthand) s += std::string("\\fB\\-") + f.shorthand + "\\fR, ";
    s += "\\fB\\-\\-" + Roff(f.name) + "\\fR";
    if (f.type != FlagType::Bool) s += std::string(" \\fI") + TypeWord(f) + "\\fR";
    s += "\n" + Roff(f.usage);
    if (!DefaultOf(f).empty()) s += " (default " + Roff(DefaultOf(f)) + ")";
    s += "\n";
  }
  return s;
}

}  // namespace

std::string CommandsMarkdown(const cli::CommandTree& tree) {
  std::string s = "# " + tree.name + " commands\n\n";
  s += "<!-- Made from the command tree by xfr-docs; regenerate with "
       "`cmake --build build --target docs`. -->\n\n";
  // The version is part of the page, so raising it is enough to make the committed copies differ.
  s += tree.short_desc + ", version " + tree.version + ".\n\n";
  s += "    " + tree.name + " <command> [<name>] [flags]\n\n";
  s += "Every run prints one JSON envelope on standard output (or a table for text listings) "
       "and exits 0 on success, 1 on failure. A run that SIGINT (Ctrl+C), SIGTERM or SIGHUP "
       "stops abandons its request, says what it created and left in place on standard error, "
       "prints a failure envelope with the code `Interrupted` and exits 128 + the signal's number "
       "(130 for Ctrl+C; on Windows the status of a program that Ctrl+C ends). `" + tree.name +
       " help <command>` shows the same help as below.\n\n";
  s += "## Global flags\n\nAccepted before or after the command name.\n\n" +
       FlagTable(tree.persistent) + "\n";
  s += "## Commands\n\n| Command | What it does |\n|---|---|\n";
  // The link leads to the "### name" heading written below, so both must keep using the same name.
  for (const auto& c : tree.Commands())
    s += "| [`" + c->name + "`](#" + c->name + ") | " + Cell(c->short_desc) + " |\n";
  for (const auto& c : tree.Commands()) {
    s += "\n### " + c->name + "\n\n" + c->short_desc + "\n\n    " + UsageLine(tree, *c) + "\n";
    // An empty flag set would still print the table's header rows, so it is left out.
    if (!c->flags.All().empty()) s += "\n" + FlagTable(c->flags);
  }
  s += "\n## Environment\n\n";
  for (const Note& n : kEnvironment) s += "- `" + std::string(n.name) + "`: " + n.text + "\n";
  return s;
}

std::string ManPage(const cli::CommandTree& tree) {
  std::string s = ".\\\" Made from the command tree by xfr-docs; regenerate with\n"
                  ".\\\" cmake --build build --target docs\n";
  // The date field stays empty: a build date would change the page without any change in the tree.
  s += ".TH XFRUTIL 1 \"\" \"" + tree.name + " " + tree.version + "\" \"User Commands\"\n";
  s += ".SH NAME\n" + tree.name + " \\- " + Roff(tree.short_desc) + "\n";
  s += ".SH SYNOPSIS\n.B " + tree.name + "\n.I command\n[\\fIname\\fR] [\\fIflags\\fR]\n";
  s += ".SH DESCRIPTION\nEvery run prints one JSON envelope on standard output (or a table for "
       "text listings) and exits 0 on success, 1 on failure.\n";
  s += ".SH GLOBAL FLAGS\nAccepted before or after the command name.\n" + RoffFlags(tree.persistent);
  s += ".SH COMMANDS\n";
  for (const auto& c : tree.Commands()) {
    s += ".SS " + Roff(c->name) + "\n" + Roff(c->short_desc) + "\n.PP\n.B " +
         Roff(UsageLine(tree, *c)) + "\n";
    // Needs no check for an empty set, as RoffFlags has no header and adds nothing then.
    s += RoffFlags(c->flags);
  }
  s += ".SH ENVIRONMENT\n";
  for (const Note& n : kEnvironment) s += ".TP\n.B " + Roff(n.name) + "\n" + Roff(n.text) + "\n";
  s += ".SH FILES\n.TP\n.I ~/.xfrutilconfig\nconnection settings written by \\fBauth\\-config\\fR "
       "(mode 0600)\n.TP\n.I ~/.xfrutilconfig.d/NAME\nthe profile NAME, in the same format, "
       "written by \\fBauth\\-config\\fR with XFR_PROFILE=NAME (folder mode 0700, file mode "
       "0600)\n";
  // This wording is separate from the Markdown page's, so a change to the exit rules must be made
  // in both. The numbers are 128 plus the signal: 2 gives 130, 15 gives 143 and 1 gives 129.
  s += ".SH EXIT STATUS\n0 on success, 1 on failure, 255 when the command log cannot be "
       "written, 128 + the signal's number when SIGINT (130), SIGTERM (143) or SIGHUP (129) "
       "stops the run: the request in flight is abandoned, what the run created is named on "
       "standard error, and the failure envelope has the code Interrupted.\n";
  return s;
}

}  // namespace xfr::docs
