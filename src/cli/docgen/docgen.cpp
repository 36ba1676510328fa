// Writes the manual pages and the shell completions of both programs from the command line's
// own table of subcommands and options, so they cannot drift from what the program accepts.
// Run at build time: lorvessan-docgen man-cli|man-desktop|bash|zsh|fish OUT
#include <CLI/CLI.hpp>
#include <fstream>
#include <iostream>
#include <sstream>

#include "cli/cli.h"
#include "image/codec.h"
#include "imageops/robustness.h"
#include "ui/settings.h"

namespace {

using lorvessan::cli::kProgramName;

// Builds the program's whole command line without parsing anything, copies it into a plain tree of
// commands and options, and writes that tree as a manual page or as a completion script for one
// shell. Describe walks the CLI11 application once; after that the writers take commands and
// options from the tree and recurse through it. The root command has an empty path, which tells
// the top level from the subcommands. The desktop program's options are not in the tree: they are
// fixed text in its manual page and at the end of each completion script.
struct Opt {
  std::vector<std::string> names;  // "--json", "-q"
  std::string value;               // "" for a flag, else the value's name
  std::string help;
  // What the value may be, for the completions: one of these words (several, comma-separated,
  // when list is set), a file name, or anything else (a number, a free text), completed with
  // nothing.
  std::vector<std::string> choices;
  bool list = false;
  bool file = false;
};

// The value's words as CLI11 names them in the type: "TEXT:{xor,blowfish}".
std::vector<std::string> ChoicesOfType(const std::string& type) {
  std::vector<std::string> words;
  // Without an opening brace both searches end at npos and the list stays empty. For
  // TEXT:{xor,blowfish} the part between the braces is split at the comma into two words.
  const size_t open = type.find('{');
  const size_t close = type.find('}', open);
  if (open == std::string::npos || close == std::string::npos) return words;
  std::istringstream in(type.substr(open + 1, close - open - 1));
  for (std::string w; std::getline(in, w, ',');)
    if (!w.empty()) words.push_back(w);
  return words;
}

// Options whose values are words of a table rather than of the option's own type.
void ChoicesOfTable(Opt& opt, const std::string& long_name) {
  // The type of these options does not list their words, so they are found by the option's name.
  // An option added under one of these names in another subcommand gets the same words.
  if (long_name == "marks") {
    opt.choices = lorvessan::RobustnessMarkNames();
    opt.list = true;
  } else if (long_name == "attacks") {
    opt.choices = lorvessan::RobustnessAllAttackNames();
    // The two set names go in after the assignment, which would otherwise overwrite them.
    opt.choices.insert(opt.choices.begin(), {"all", "web"});
    opt.list = true;
  } else if (long_name == "format") {
    // Codecs that cannot encode are left out, since the option names an output format.
    for (const lorvessan::Codec& codec : lorvessan::AllCodecs())
      if (codec.encode) opt.choices.push_back(codec.name);
  }
}

// Words in the option's type win, the tables are asked only while none has been found, and the
// path guess comes last because it depends on choices being empty. A plain TEXT option thus
// completes file names and an INT option nothing.
void DescribeValue(Opt& opt, const CLI::Option& o) {
  const std::string type = o.get_type_name();
  opt.choices = ChoicesOfType(type);
  for (const std::string& l : o.get_lnames())
    if (opt.choices.empty()) ChoicesOfTable(opt, l);
  // A text that is no word of a list is taken for a path; numbers are not.
  opt.file = opt.choices.empty() && type.rfind("TEXT", 0) == 0;
}

// One command with everything below it, held by value, so the root owns the whole tree. The path
// holds the words from the top joined by spaces; Leaf takes the last one back out.
struct Command {
  std::string path;  // "lsb embed"
  std::string summary;
  std::vector<Opt> options;
  std::vector<std::pair<std::string, std::string>> positionals;  // name, help
  std::vector<Command> children;
};

// Positionals are split off before names are looked at, so an option that has a position is not
// listed among the options too. The top flag is passed on to nameless groups, which keeps --help
// in or out for them as for their parent.
void CollectOptions(const CLI::App& app, Command& into, bool top) {
  for (const CLI::Option* o : app.get_options()) {
    // Every subcommand has --help; the manual and the completions say so once, at the top.
    if (!top && (o->check_lname("help") || o->check_lname("help-all"))) continue;
    if (o->get_positional()) {
      into.positionals.push_back({o->get_name(), o->get_description()});
      continue;
    }
    Opt opt;
    // Short spellings go in before long ones, so the last name is a long one whenever the option
    // has any. ZshSpecs relies on this for its label.
    for (const std::string& s : o->get_snames()) opt.names.push_back("-" + s);
    for (const std::string& l : o->get_lnames()) opt.names.push_back("--" + l);
    if (opt.names.empty()) continue;
    // A flag has type size 0 and keeps an empty value, which is how the writers tell it from an
    // option that takes one.
    if (o->get_type_size() != 0 && !o->get_type_name().empty()) {
      opt.value = o->get_type_name();
      DescribeValue(opt, *o);
    }
    opt.help = o->get_description();
    into.options.push_back(opt);
  }
  // Option groups are nameless sub-applications holding options of their parent.
  for (const CLI::App* group : app.get_subcommands({}))
    if (group->get_name().empty()) CollectOptions(*group, into, top);
}

// The path grows on the way down: "robust" and its child "embed" give "robust embed". Nameless
// groups are not made children, since CollectOptions has already folded their options into this
// command.
Command Describe(const CLI::App& app, const std::string& path) {
  Command c;
  c.path = path;
  c.summary = app.get_description();
  CollectOptions(app, c, path.empty());
  // With an empty filter CLI11 returns every declared subcommand; the call without arguments
  // returns those that were parsed, and here none were.
  for (const CLI::App* sub : app.get_subcommands({}))
    if (!sub->get_name().empty())
      c.children.push_back(
          Describe(*sub, path.empty() ? sub->get_name() : path + " " + sub->get_name()));
  return c;
}

// "robust embed" gives "embed", and a path of one word comes back whole. This relies on subcommand
// names having no spaces.
std::string Leaf(const std::string& path) {
  const size_t space = path.rfind(' ');
  return space == std::string::npos ? path : path.substr(space + 1);
}

// Roff: a backslash is \e, a hyphen in an option \-, and a line may not start with . or '.
std::string Roff(const std::string& text) {
  std::string out;
  // Text must pass through here once only, since a second pass would escape the backslashes added
  // by the first. "--json" becomes "\-\-json".
  for (char c : text) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  // The \& prints nothing but keeps the first character from being read as the start of a request:
  // ".conf" becomes "\&.conf".
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
  return out;
}

// Each name brings its own leading space, so the result can follow [OPTIONS] directly and is empty
// without positionals. The caller still has to escape it.
std::string Synopsis(const Command& c) {
  std::string line;
  for (const auto& [name, help] : c.positionals) line += " " + name;
  return line;
}

// Text from the tree passes through Roff, while the requests and font changes around it are
// written as they are; escaping a whole line would print them as text.
void ManOptions(std::ostream& out, const Command& c) {
  for (const Opt& o : c.options) {
    out << ".TP\n.B ";
    for (size_t i = 0; i < o.names.size(); ++i) out << (i ? ", " : "") << Roff(o.names[i]);
    if (!o.value.empty()) out << " \\fI" << Roff(o.value) << "\\fR";
    out << "\n" << Roff(o.help) << "\n";
  }
  for (const auto& [name, help] : c.positionals)
    out << ".TP\n.I " << Roff(name) << "\n" << Roff(help) << "\n";
}

// A command without children gets its synopsis and options. One with children gets a heading and
// its summary, and the children follow as sections of the same level, told apart by their full
// paths.
void ManSubcommand(std::ostream& out, const Command& c) {
  if (c.children.empty()) {
    out << ".SS \"" << Roff(c.path) << "\"\n.B " << Roff(kProgramName) << " " << Roff(c.path)
        << "\n[\\fIOPTIONS\\fR]" << Roff(Synopsis(c)) << "\n.PP\n"
        << Roff(c.summary) << "\n";
    ManOptions(out, c);
    return;
  }
  out << ".SS \"" << Roff(c.path) << "\"\n" << Roff(c.summary) << "\n";
  for (const Command& child : c.children) ManSubcommand(out, child);
}

// The README's workflows, one command each, for the manual's EXAMPLES.
struct Workflow {
  const char* what;
  std::vector<const char*> commands;
};

void ManExamples(std::ostream& out) {
  static const Workflow kWorkflows[] = {
      {"Mark a folder: a visible text on every photo, the marked copies under marked/, then a "
       "robust mark with an identifier of its own on each, recorded in the catalogue:",
       {"lorvessan-cli batch --type text --text '(c) 2027 Ann' --output-dir marked photos/*.jpg",
        "lorvessan-cli batch --type robust --id auto --key-file key.txt marked/*.jpg"}},
      {"Check a photo found on the web: fetch it, read its robust mark and look the identifier "
       "up in the catalogue (scan does both for many files or addresses at once):",
       {"lorvessan-cli download https://example.org/photo.jpg found.jpg",
        "lorvessan-cli robust read --key-file key.txt found.jpg",
        "lorvessan-cli scan --key-file key.txt https://example.org/photo.jpg"}},
      {"Hide a file and recover it: sealed under a key in a picture that keeps every pixel, "
       "found again by the same key:",
       {"lorvessan-cli hide embed --key-file key.txt photo.png report.pdf marked.png",
        "lorvessan-cli hide read --key-file key.txt marked.png"}},
      {"Compare against the original: how far the marked picture is from it, and where they "
       "differ:",
       {"lorvessan-cli psnr marked.png photo.png",
        "lorvessan-cli psnr --diff diff.png marked.png photo.png"}},
  };
  out << ".SH EXAMPLES\n";
  for (const Workflow& w : kWorkflows) {
    // Between .nf and .fi lines are not filled, so each command stays on a line of its own; .RS
    // and .RE indent the block.
    out << ".PP\n" << Roff(w.what) << "\n.PP\n.RS\n.nf\n";
    for (const char* command : w.commands) out << Roff(command) << "\n";
    out << ".fi\n.RE\n";
  }
  out << ".PP\nEvery subcommand's \\fB\\-\\-help\\fR ends with examples of its own.\n";
}

// The prose here is already roff, with its hyphens and backslashes escaped by hand. Options and
// subcommands follow the program by themselves, while the description, environment and exit status
// are fixed text, to be changed along with the behaviour they describe.
void ManCli(std::ostream& out, const Command& root) {
  out << ".TH LORVESSAN-CLI 1 \"\" \"lorvessan " << lorvessan::cli::Version()
      << "\" \"User Commands\"\n.ad l\n"
      << ".SH NAME\nlorvessan\\-cli \\- digital image watermarking from the shell\n"
      << ".SH SYNOPSIS\n.B lorvessan\\-cli\n[\\fB\\-q\\fR] \\fISUBCOMMAND\\fR [\\fIOPTIONS\\fR] "
         "[\\fIARGUMENTS\\fR]\n.br\n"
      << ".B lorvessan\\-cli\n\\fB\\-\\-version\\fR | \\fB\\-\\-help\\fR | "
         "\\fB\\-\\-help\\-all\\fR\n"
      << ".SH DESCRIPTION\n"
      << "Hides files in the lowest bits of images, embeds and reads a statistical patchwork mark "
         "and a DCT text mark, stamps visible text and images, attacks images and measures them "
         "with PSNR, converts between formats, marks many files in one batch, downloads over HTTP "
         "and uploads over FTP: the jobs of the desktop program \\fBlorvessan\\fR(1).\n.PP\n"
      << "An IN or OUT image given as \\fB\\-\\fR is standard input or standard output (the output "
         "format then comes from \\fB\\-\\-format\\fR); a file named \\- is never created. "
         "Messages go to standard error, each starting with \"lorvessan\\-cli: \". "
         "\\fB\\-\\-json\\fR prints one compact JSON object per line: snake_case keys, numbers "
         "as numbers, \"psnr\" null with \"psnr_identical\" true for identical images, "
         "\"detected\" beside a \"verdict\". Progress is drawn on standard error only when it is "
         "a terminal.\n"
      << ".SH OPTIONS\n";
  ManOptions(out, root);
  out << ".SH SUBCOMMANDS\n";
  for (const Command& c : root.children) ManSubcommand(out, c);
  ManExamples(out);
  out << ".SH EXIT STATUS\n.TP\n.B 0\nSuccess.\n.TP\n.B 1\nThe operation was refused or failed, "
         "or standard output could not be written.\n.TP\n.B 2\nThe command line was not "
         "understood (an unknown subcommand or option, a missing argument).\n"
      << ".SH FILES\n.TP\n.I ~/.config/lorvessan/lorvessan.conf\nThe settings both programs "
         "share (under \\fB$XDG_CONFIG_HOME\\fR when set); a file left at the old place is moved "
         "there on first start.\n"
      << ".PP\nIts keys, each under its [group]:\n";
  // Taken from the settings table, so a key added there appears in the manual without a change
  // here.
  for (const lorvessan::SettingKey& k : lorvessan::SettingKeys())
    out << ".TP\n.B [" << Roff(k.group) << "] " << Roff(k.key) << "\n" << Roff(k.meaning) << "\n";
  out << ".SH ENVIRONMENT\n"
      << ".TP\n.B XDG_CONFIG_HOME\nWhere the settings file is (default ~/.config).\n"
      << ".TP\n.B XDG_DATA_HOME\nWhere the catalogue of marks is by default "
         "(default ~/.local/share).\n"
      << ".TP\n.B TMPDIR\nWhere a picture read from standard input is kept while it is read "
         "(default /tmp).\n"
      << ".TP\n.B LORVESSAN_DEBUG\nWhen set, the core's trace messages go to standard error.\n"
      << ".TP\n.B MALLOC_ARENA_MAX\nWhen set (or GLIBC_TUNABLES names arena_max), the program "
         "leaves the number of memory arenas to it instead of using two.\n"
      << ".SH SEE ALSO\n.BR lorvessan (1)\n";
}

// Takes no command tree, as the desktop program's options are fixed text. The last lines of Bash,
// Zsh and Fish name --open, --version and --help again, so a change to these options has to be
// made there too.
void ManDesktop(std::ostream& out) {
  out << ".TH LORVESSAN 1 \"\" \"lorvessan " << lorvessan::cli::Version()
      << "\" \"User Commands\"\n"
      << ".SH NAME\nlorvessan \\- digital image watermarking\n"
      << ".SH SYNOPSIS\n.B lorvessan\n[\\fB\\-\\-open\\fR \\fIFILE\\fR...] [\\fIQt options\\fR]\n"
      << ".SH DESCRIPTION\nThe desktop program: images open in windows of one main window. "
         "While an image window is active its menus are File, Edit, View, Image Processing "
         "(where the marks are embedded and read, the attacks made and the image converted), "
         "Window, Server and Help; with no image window, the Watermarking menu holds Batch "
         "Watermarking. "
         "A file named on the command line is not opened; the files after \\fB\\-\\-open\\fR "
         "are (the desktop entry passes them so, for \"Open With\").\n"
      << ".SH OPTIONS\n.TP\n.B \\-\\-open \\fIFILE\\fR...\nOpen these images.\n"
      << ".TP\n.B \\-\\-version\nPrint the version and exit.\n"
      << ".TP\n.BR \\-h \", \" \\-\\-help\nPrint the usage and exit.\n"
      << ".SH FILES\n.TP\n.I ~/.config/lorvessan/lorvessan.conf\nThe settings, shared with "
         "\\fBlorvessan\\-cli\\fR(1).\n"
      << ".SH SEE ALSO\n.BR lorvessan\\-cli (1)\n";
}

// Joined by spaces for compgen -W, which splits the line again; the short and long spellings of an
// option become separate words.
std::string Names(const std::vector<Opt>& options) {
  std::string words;
  for (const Opt& o : options)
    for (const std::string& n : o.names) words += (words.empty() ? "" : " ") + n;
  return words;
}

// Last words only, since the path before them is already typed when they are offered: for "robust"
// this gives "embed read".
std::string ChildNames(const Command& c) {
  std::string words;
  for (const Command& child : c.children) words += (words.empty() ? "" : " ") + Leaf(child.path);
  return words;
}

// Nothing is quoted here, so the words must not hold spaces themselves.
std::string Words(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// The case arms that complete an option's value: its words, or a file, or nothing.
void BashValues(std::ostream& out, const Command& c) {
  for (const Opt& o : c.options) {
    // A flag takes no value, so the word after it is completed like any other and needs no arm.
    if (o.value.empty()) continue;
    // The label joins the command's path and the option, so one option name can complete
    // differently in two commands. Two spellings give "p:-a"|"p:--all"), where the loop closes one
    // quoted label and opens the next.
    out << "      \"" << c.path << ":";
    for (size_t i = 0; i < o.names.size(); ++i)
      out << (i ? "\"|\"" + c.path + ":" : "") << o.names[i];
    out << "\") ";
    if (!o.choices.empty())
      out << (o.list ? "_lorvessan_list" : "_lorvessan_words") << " \"" << Words(o.choices)
          << "\" ;;\n";
    else if (o.file)
      out << "_lorvessan_files ;;\n";
    else
      out << "COMPREPLY=() ;;\n";
  }
}

// The script follows the typed words to find the subcommand, then tries to complete the value of
// the option just before the cursor, and otherwise offers options, subcommands or files. Its case
// statements use the paths of the tree as their state.
void Bash(std::ostream& out, const Command& root) {
  out << "# bash completion for lorvessan-cli\n"
      // One reply a line, so that a file name with a space stays one word.
      << "_lorvessan_files() {\n  local IFS=$'\\n'\n  compopt -o filenames 2>/dev/null\n"
      << "  COMPREPLY=($(compgen -f -- \"$cur\"))\n}\n"
      << "_lorvessan_words() {\n  COMPREPLY=($(compgen -W \"$1\" -- \"$cur\"))\n}\n"
      // A comma-separated list completes its last word.
      << "_lorvessan_list() {\n  local head= last=$cur\n"
      << "  if [[ $cur == *,* ]]; then head=${cur%,*},; last=${cur##*,}; fi\n"
      << "  compopt -o nospace 2>/dev/null\n"
      << "  COMPREPLY=($(compgen -P \"$head\" -W \"$1\" -- \"$last\"))\n}\n"
      << "_lorvessan_cli() {\n"
      << "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} path= w i\n"
      << "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      << "    w=${COMP_WORDS[i]}\n"
      << "    case \"$path:$w\" in\n";
  // Pointers into the tree, which hold because root is not changed and outlives this call. The
  // root itself is not among them and is written apart.
  std::vector<const Command*> all;
  // A lambda cannot call itself by name, hence std::function. The arms it writes move the path
  // along: at "robust" the word "embed" sets it to "robust embed", and a word that matches no arm
  // leaves it as it was.
  std::function<void(const Command&)> walk = [&](const Command& c) {
    for (const Command& child : c.children) {
      out << "      \"" << c.path << ":" << Leaf(child.path) << "\") path=\"" << child.path
          << "\" ;;\n";
      all.push_back(&child);
      walk(child);
    }
  };
  // Has to run between the opening of the case statement and its esac, since it writes the arms.
  // It also fills the list that the two loops below need.
  walk(root);
  out << "    esac\n  done\n"
      << "  case \"$path:$prev\" in\n";
  BashValues(out, root);
  for (const Command* c : all) BashValues(out, *c);
  // The failing default arm keeps the return from firing when the word before the cursor is not an
  // option with a value, so the script goes on to the general completion.
  out << "      *) false ;;\n  esac && return\n"
      << "  local subs= opts=\n  case \"$path\" in\n"
      << "    \"\") subs=\"" << ChildNames(root) << "\" opts=\"" << Names(root.options)
      << "\" ;;\n";
  // A command without children gets an empty subs, which sends the script on to file names.
  for (const Command* c : all)
    out << "    \"" << c->path << "\") subs=\"" << ChildNames(*c) << "\" opts=\""
        << Names(c->options) << "\" ;;\n";
  out << "  esac\n"
      << "  if [[ $cur == -* ]]; then\n    COMPREPLY=($(compgen -W \"$opts\" -- \"$cur\"))\n"
      << "  elif [[ -n $subs ]]; then\n    COMPREPLY=($(compgen -W \"$subs\" -- \"$cur\"))\n"
      << "  else\n    _lorvessan_files\n  fi\n}\n"
      << "complete -F _lorvessan_cli lorvessan-cli\n"
      << "complete -W \"--open --version --help\" -o default lorvessan\n";
}

// zsh and fish quote descriptions in single quotes; a single quote inside becomes '\''.
std::string Quoted(const std::string& text) {
  // The quote is closed, an escaped one added and the quote opened again, which the shells join
  // into one word: it's becomes 'it'\''s'.
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Gives _arguments one quoted spec per spelling, such as '--json[help]' for a flag and
// '--jobs[help]:jobs:' for a number.
std::string ZshSpecs(const Command& c) {
  std::string specs;
  for (const Opt& o : c.options) {
    // Brackets enclose the help and colons separate the fields of a spec, so inside the help they
    // become spaces. This is done on a copy, leaving the tree's text whole.
    std::string help = o.help;
    for (char& ch : help)
      if (ch == '[' || ch == ']' || ch == ':') ch = ' ';
    std::string value;
    if (!o.value.empty()) {
      // The message is the option's own name; the action a list of words "(a b)", a comma
      // list through _values, files, or nothing (a number or a free text).
      std::string name = o.names.back();
      name.erase(0, name.find_first_not_of('-'));
      std::string action;
      if (!o.choices.empty() && o.list)
        action = "_values -s , " + name + " " + Words(o.choices);
      else if (!o.choices.empty())
        action = "(" + Words(o.choices) + ")";
      else if (o.file)
        action = "_files";
      // For a number or a free text the action is empty and the spec ends in a colon: zsh then
      // expects a value and offers nothing.
      value = ":" + name + ":" + action;
    }
    for (const std::string& n : o.names) specs += " " + Quoted(n + "[" + help + "]" + value);
  }
  return specs;
}

// Function names may not hold '-'; the case labels keep the subcommands' own spelling.
std::string ZshFunction(const std::string& parent, const Command& child) {
  // ZshCommand uses this name both to define a function and to call it, so the two agree. A child
  // "a-b" of _lorvessan_cli gives _lorvessan_cli_a_b; siblings that differ just by - and _ would
  // share one.
  std::string name = parent + "_" + Leaf(child.path);
  for (char& ch : name)
    if (ch == '-') ch = '_';
  return name;
}

// A command without children completes its own options and then files. One with children becomes a
// dispatcher, with the children's functions written after its closing brace; zsh looks a function
// up when it is called, so that order works.
void ZshCommand(std::ostream& out, const Command& c, const std::string& fn) {
  if (c.children.empty()) {
    out << fn << "() {\n  _arguments -s" << ZshSpecs(c) << " '*:file:_files'\n}\n";
    return;
  }
  out << fn << "() {\n  local -a subs\n  subs=(";
  for (const Command& child : c.children)
    out << " " << Quoted(Leaf(child.path) + ":" + child.summary);
  // Word 2 is the subcommand being typed. For later words the first is dropped and CURRENT lowered
  // to match, so a child finds its own name as word 1 and the same test works at every depth.
  out << " )\n  if (( CURRENT == 2 )); then\n    _describe -t commands 'subcommand' subs\n"
      << "    _arguments" << ZshSpecs(c) << "\n    return\n  fi\n"
      << "  local cmd=${words[2]}\n  shift words\n  (( CURRENT-- ))\n  case $cmd in\n";
  for (const Command& child : c.children)
    out << "    " << Leaf(child.path) << ") " << ZshFunction(fn, child) << " ;;\n";
  out << "    *) _files ;;\n  esac\n}\n";
  for (const Command& child : c.children) ZshCommand(out, child, ZshFunction(fn, child));
}

void Zsh(std::ostream& out, const Command& root) {
  // The #compdef tag has to be on the first line for zsh's completion system to take the file up.
  out << "#compdef lorvessan-cli lorvessan\n# zsh completion for lorvessan-cli and lorvessan\n";
  ZshCommand(out, root, "_lorvessan_cli");
  // One file serves both programs, and $service holds the name being completed. This comes last,
  // when the functions it may call are defined.
  out << "if [[ $service == lorvessan ]]; then\n"
      << "  _arguments '--open[open these images]:*:image:_files' '--version[print the version]' "
         "'--help[print the usage]'\nelse\n  _lorvessan_cli \"$@\"\nfi\n";
}

void FishCommand(std::ostream& out, const Command& c) {
  // Every word of the path must have been seen: "read" alone is a word of three subcommands.
  std::string seen = c.path.empty() ? "__fish_use_subcommand" : "";
  // For "robust embed" the condition becomes "__fish_seen_subcommand_from robust; and
  // __fish_seen_subcommand_from embed". The root has no words to loop over and keeps the condition
  // that holds until a subcommand is typed.
  std::istringstream words(c.path);
  for (std::string word; words >> word;)
    seen += (seen.empty() ? "" : "; and ") + std::string("__fish_seen_subcommand_from ") + word;
  for (const Command& child : c.children)
    out << "complete -c lorvessan-cli -f -n " << Quoted(seen) << " -a " << Quoted(Leaf(child.path))
        << " -d " << Quoted(child.summary) << "\n";
  for (const Opt& o : c.options) {
    // The root's options use true and are offered wherever the cursor is, not just before the
    // first subcommand.
    out << "complete -c lorvessan-cli -n " << Quoted(c.path.empty() ? "true" : seen);
    // fish takes names without their dashes: --jobs gives -l jobs and -q gives -s q.
    for (const std::string& n : o.names)
      out << (n.rfind("--", 0) == 0 ? " -l " + n.substr(2) : " -s " + n.substr(1));
    // In fish -x means that a value is required and files are not offered, -r -F that it is
    // required and files are. A flag matches none of these branches and gets neither.
    if (!o.value.empty() && !o.choices.empty()) {
      // Its words, not files; a comma list completes its last word.
      out << " -x -a "
          << Quoted(o.list
                        ? "(__fish_complete_list , \"string split ' ' '" + Words(o.choices) + "'\")"
                        : Words(o.choices));
    } else if (o.file) {
      out << " -r -F";
    } else if (!o.value.empty()) {
      out << " -x";
    }
    out << " -d " << Quoted(o.help) << "\n";
  }
  for (const Command& child : c.children) FishCommand(out, child);
}

void Fish(std::ostream& out, const Command& root) {
  out << "# fish completion for lorvessan-cli and lorvessan\n";
  FishCommand(out, root);
  out << "complete -c lorvessan -l open -r -d 'Open these images'\n"
      << "complete -c lorvessan -l version -d 'Print the version and exit'\n"
      << "complete -c lorvessan -s h -l help -d 'Print the usage and exit'\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: lorvessan-docgen man-cli|man-desktop|bash|zsh|fish OUT\n";
    return 2;
  }
  const std::string kind = argv[1];
  // The context needs streams to refer to, but no subcommand is run here and the text of this sink
  // is not used.
  std::ostringstream sink;
  lorvessan::cli::Context ctx{sink, sink};
  CLI::App app{"Lorvessan: digital image watermarking from the shell", kProgramName};
  // The version text can be empty because this application is described and not parsed; the flag
  // has to exist for the manual and the completions to list it.
  app.set_version_flag("--version", "", "Print the version and exit");
  app.set_help_all_flag("--help-all", "Print the help of every subcommand and exit");
  bool quiet = false;
  app.add_flag("-q,--quiet", quiet, "Print nothing but errors");
  lorvessan::cli::AddEverySubcommand(app, ctx);
  // The tree is a copy, so everything has to be registered before it is taken.
  const Command root = Describe(app, "");

  // The text is built in memory first, so an unknown kind is refused before the output file is
  // opened and an existing one stays as it was.
  std::ostringstream text;
  if (kind == "man-cli")
    ManCli(text, root);
  else if (kind == "man-desktop")
    ManDesktop(text);
  else if (kind == "bash")
    Bash(text, root);
  else if (kind == "zsh")
    Zsh(text, root);
  else if (kind == "fish")
    Fish(text, root);
  else {
    std::cerr << "unknown kind '" << kind << "'\n";
    return 2;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out << text.str();
  // Closing flushes what is still buffered, so a write that fails at the end, as on a full disk,
  // is seen by the test below.
  out.close();
  if (!out) {
    std::cerr << "cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
