/*
 * Puts CLI11's help into plain words and adds examples to it. HelpFormatter overrides steps that
 * CLI11 runs while it prints, and asks PlainValue how to word an option's value. Separately,
 * AddExampleFooters walks the tree of subcommands, looks each one up by its path in a static table
 * through FooterOf and ExamplesOf, and stores the text as a footer. The two halves meet in
 * make_expanded, which reads the footers back for --help-all, so the walk has to come after the
 * subcommands are added and before help is printed.
 */
#include "cli/help.h"

#include <algorithm>
#include <sstream>
#include <regex>
#include <vector>

#include "cli/cli.h"

namespace lorvessan::cli {

namespace {

// A value's kind in words a reader knows, instead of CLI11's C++ type names.
std::string PlainKind(const std::string& kind) {
  // A kind not named here, such as TEXT, passes through unchanged; make_option_opts relies on that
  // when it compares with "TEXT".
  if (kind == "INT" || kind == "UINT") return "N";
  if (kind == "FLOAT") return "X";
  return kind;
}

// "1 to 256" for "[1 - 256]"; "" when text is no range.
std::string PlainRange(const std::string& text) {
  // The type word has to stand before the bracket: "INT in [1 - 256]" gives m[2] = "1" and m[3] =
  // "256". The bounds stay text and are not parsed as numbers. Static, so that the regex is
  // compiled once and not for each option.
  static const std::regex range(R"(^(INT|UINT|FLOAT) in \[(\S+) - (\S+)\]$)");
  std::smatch m;
  if (!std::regex_match(text, m, range)) return "";
  return m[2].str() + " to " + m[3].str();
}

class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_help(const CLI::App* app, std::string name,
                        CLI::AppFormatMode mode) const override {
    // make_expanded gets no mode, so the request for everything is kept in all_. It is never reset
    // and holds for later help from the same formatter.
    if (mode == CLI::AppFormatMode::All) all_ = true;
    return CLI::Formatter::make_help(app, std::move(name), mode);
  }

  // --help-all descends into the nested subcommands ("lsb embed") too, with their examples.
  std::string make_expanded(const CLI::App* sub) const override {
    std::string text = CLI::Formatter::make_expanded(sub);
    // A nameless App is an option group, which has no path and so no examples; its block stays as
    // CLI11 made it.
    if (!all_ || sub->get_name().empty()) return text;
    std::string nested;
    // The empty filter yields every subcommand added, where the call without an argument would
    // give just the parsed ones. Each child's text comes from this same method, so it already
    // holds its own footer and children.
    for (const CLI::App* child : sub->get_subcommands({}))
      if (!child->get_name().empty()) nested += "\n" + make_expanded(child);
    std::string footer = sub->get_footer();
    if (!footer.empty()) footer = "\n" + footer + "\n";
    std::string extra, line;
    // The footer goes first, to keep a command's examples next to its own options. Lines that are
    // not blank move two spaces right at each level, so a line two levels down is shifted once by
    // its parent and once here, four in all.
    std::istringstream lines(footer + nested);
    while (std::getline(lines, line)) extra += (line.empty() ? "" : "  ") + line + "\n";
    return text + extra;
  }

  // Writes what follows the option's name. Type "INT:INT in [1 - 256]" with default 1 gives " N (1
  // to 256) (default 1)"; each piece brings its own leading space, so a missing one leaves no gap.
  std::string make_option_opts(const CLI::Option* opt) const override {
    // A text set on the option by hand replaces everything below, the notes on needs and excludes
    // included.
    if (!opt->get_option_text().empty()) return " " + opt->get_option_text();
    std::string out;
    // Type size 0 is a flag: it takes no value, so kind, default, count and "(required)" are left
    // out, while needs and excludes still follow.
    if (opt->get_type_size() != 0) {
      // A positional's name says what it is ("FILE"); "TEXT" would only repeat it.
      const std::string value = PlainValue(*opt);
      if (!opt->get_positional() || value != "TEXT") out += " " + value;
      if (!opt->get_default_str().empty()) out += " (default " + opt->get_default_str() + ")";
      // This maximum is CLI11's mark for "no upper limit". It is tested before the minimum, so an
      // open list that needs two values shows "..." and not a count.
      if (opt->get_expected_max() == CLI::detail::expected_max_vector_size)
        out += " ...";
      else if (opt->get_expected_min() > 1)
        out += " (" + std::to_string(opt->get_expected()) + " of them)";
      if (opt->get_required() && !opt->get_positional()) out += " (required)";
    }
    if (!opt->get_needs().empty()) {
      out += " (needs";
      for (const CLI::Option* other : opt->get_needs()) out += " " + other->get_name();
      out += ")";
    }
    // CLI11 records an exclusion on both options, so the note appears under each of the pair.
    if (!opt->get_excludes().empty()) {
      out += " (not with";
      for (const CLI::Option* other : opt->get_excludes()) out += " " + other->get_name();
      out += ")";
    }
    return out;
  }

 private:
  // Mutable because the overridden methods are const, yet make_help has to leave word for
  // make_expanded.
  mutable bool all_ = false;
};

// path holds the names from the top down with one space between them, exactly as AddExampleFooters
// joins them. A row whose path differs by one letter is not found, and nothing reports it.
struct ExampleRow {
  const char* path;
  std::vector<Example> examples;
};

// Built on the first call and kept until the program ends, which the spans from ExamplesOf need,
// as they point into these vectors. Commands are written without the program's name because
// FooterOf puts it in front. The order of rows does not matter, except that of two rows with one
// path the first would win.
const std::vector<ExampleRow>& ExampleRows() {
  static const std::vector<ExampleRow> rows = {
      {"",
       {{"batch --type text --text '(c) Ann' --output-dir marked photos/*.jpg",
         "Stamp a text on every photo of a folder, the marked copies under marked/"},
        {"robust read --key-file key.txt found.jpg",
         "Read the robust mark of a picture found on the web"},
        {"psnr marked.png photo.png", "How far a marked picture is from its original"}}},
      {"info",
       {{"info photo.jpg", "Size, depth and format of a picture"},
        {"info --json photo.png", "The same as one JSON object"}}},
      {"convert",
       {{"convert photo.bmp photo.jpg --quality 90", "Save as JPEG of quality 90"},
        {"convert photo.png photo.gif --colors 64", "A GIF of 64 colours"}}},
      {"lsb",
       {{"lsb embed --slot 1 --cipher xor --key-file key.txt photo.png notes.txt marked.bmp",
         "Hide notes.txt under key 1"},
        {"lsb read --slot 1 --cipher xor --key-file key.txt marked.bmp notes.txt", "Recover it"}}},
      {"lsb embed",
       {{"lsb embed --slot 1 --cipher xor --key-file key.txt photo.png notes.txt marked.bmp",
         "Hide notes.txt under key 1 with the xor cipher"},
        {"lsb embed --slot 2 --cipher blowfish --key-file - photo.png notes.txt marked.bmp",
         "Under key 2 with Blowfish, the key typed at a prompt"}}},
      {"lsb read",
       {{"lsb read --slot 1 --cipher xor --key-file key.txt marked.bmp notes.txt",
         "Recover the file hidden under key 1"}}},
      {"lsb capacity", {{"lsb capacity --slot 1 photo.png", "How many bytes fit under key 1"}}},
      {"hide",
       {{"hide embed --key-file key.txt photo.png report.pdf marked.png",
         "Seal report.pdf under a key and hide it"},
        {"hide read --key-file key.txt marked.png",
         "Find it again and write it here, by its own name"}}},
      {"hide embed",
       {{"hide embed --key-file key.txt photo.png report.pdf marked.png",
         "Seal report.pdf under the key in key.txt and hide it"},
        {"hide embed --keep-key-slots --key-file key.txt photo.png report.pdf "
         "marked.png",
         "The same, leaving marks of key 1 and key 2 readable"}}},
      {"hide read",
       {{"hide read --key-file key.txt marked.png", "Write the hidden file here, by its own name"},
        {"hide read --key-file key.txt --output-dir ~/recovered --force marked.png",
         "Into a folder that is there, replacing a file of that name"}}},
      {"hide capacity", {{"hide capacity photo.png", "How many bytes a sealed file may have"}}},
      {"analyse",
       {{"analyse suspect.png", "Does this picture hide data in its lowest bits?"},
        {"analyse --json suspect.png", "The figures and the verdict as JSON"}}},
      {"robust",
       {{"robust embed --key-file key.txt --id auto photo.jpg marked.jpg",
         "Mark with a fresh identifier, recorded in the catalogue"},
        {"robust read --key-file key.txt found.jpg",
         "Read the identifier of a copy found on the web"}}},
      {"robust embed",
       {{"robust embed --key-file key.txt --id auto photo.jpg marked.jpg",
         "A fresh identifier, recorded in the catalogue"},
        {"robust embed --key-file key.txt --id 0123456789abcdef --psnr 45 "
         "photo.png marked.png",
         "A given identifier, fainter than the default"}}},
      {"robust read",
       {{"robust read --key-file key.txt found.jpg",
         "The identifier and the catalogue's record of it"},
        {"robust read --json --key-file key.txt found.jpg", "The same as JSON"}}},
      {"text",
       {{"text --text '(c) 2027 Ann' --position downright photo.jpg stamped.jpg",
         "Stamp a text in the lower right corner"},
        {"text --text Draft --color 255,0,0 photo.png stamped.png", "In red"}}},
      {"blend",
       {{"blend --op screen --position downright photo.jpg logo.png stamped.jpg",
         "Blend a logo into the lower right corner"}}},
      {"rgb-view", {{"rgb-view photo.png channels.png", "The picture's red, green and blue"}}},
      {"negative", {{"negative photo.png negative.png", "Invert every colour"}}},
      {"thumbnail", {{"thumbnail photo.jpg thumb.png", "A 150 x 150 thumbnail"}}},
      {"truecolor", {{"truecolor palette.gif full.png", "From a palette to 24 bits"}}},
      {"grayscale", {{"grayscale photo.jpg grey.png", "An 8-bit greyscale copy"}}},
      {"gamma", {{"gamma --value 1.8 photo.png lighter.png", "Change the gamma to 1.8"}}},
      {"rotate", {{"rotate --angle 90 photo.png turned.png", "A quarter turn"}}},
      {"noise",
       {{"noise --level 20 --seed 7 photo.png noisy.png",
         "Uniform noise, the same every time for one seed"}}},
      {"psnr",
       {{"psnr marked.png photo.png", "How far a marked picture is from its original"},
        {"psnr --diff diff.png marked.png photo.png", "Also draw where they differ"}}},
      {"download", {{"download https://example.org/photo.jpg photo.jpg", "Fetch a picture"}}},
      {"upload",
       {{"upload --server ftp.example.org --user ann --password-file pw.txt "
         "marked/*.jpg",
         "Send the marked pictures to an FTP server"}}},
      {"patchwork",
       {{"patchwork embed --seed 1234 photo.png marked.bmp", "Embed the mark"},
        {"patchwork read --seed 1234 marked.bmp photo.png",
         "Is it there? Compared with the original"}}},
      {"patchwork embed",
       {{"patchwork embed --seed 1234 photo.png marked.bmp", "Embed the mark of seed 1234"}}},
      {"patchwork read",
       {{"patchwork read --seed 1234 marked.bmp photo.png",
         "Is the mark there? Compared with the original"}}},
      {"dct",
       {{"dct embed --threshold 30 --message-file note.txt grey.png marked.bmp",
         "Embed a text message"},
        {"dct read --threshold 30 marked.bmp grey.png note.txt", "Read it back"}}},
      {"dct embed",
       {{"dct embed --threshold 30 --message-file note.txt grey.png marked.bmp",
         "Embed the text of note.txt"}}},
      {"dct read",
       {{"dct read --threshold 30 marked.bmp grey.png note.txt",
         "Read the message, given the original"}}},
      {"batch",
       {{"batch --type text --text '(c) Ann' --output-dir marked photos/*.jpg",
         "Stamp every photo of a folder, the marked copies under marked/"},
        {"batch --type robust --id auto --key-file key.txt --files-from list.txt",
         "A robust mark with a fresh identifier on each file of a list"},
        {"batch --type lsb1 --payload notes.txt --cipher xor --key-file key.txt "
         "--journal run.journal photos/*.png",
         "Hide a file under key 1 in each; a rerun goes on where this one stopped"}}},
      {"robustness",
       {{"robustness photo.png", "Every mark against every attack, as a table"},
        {"robustness --marks robust,patchwork --attacks web --html report.html photo.png",
         "Two marks against what the web does to a photo, and an HTML report"}}},
      {"catalogue",
       {{"catalogue list --owner Ann", "The records of one owner"},
        {"catalogue export > records.csv", "Every record as CSV"}}},
      {"catalogue list",
       {{"catalogue list --owner Ann --since 2027-01-01", "Ann's records of this year"}}},
      {"catalogue show",
       {{"catalogue show 0123456789abcdef", "One record, and whether its signature holds"}}},
      {"catalogue export",
       {{"catalogue export > records.csv", "Every record as CSV"},
        {"catalogue export --json > records.jsonl", "As JSON Lines"}}},
      {"catalogue import",
       {{"catalogue import records.csv", "Add the records of another catalogue's export"}}},
      {"catalogue verify",
       {{"catalogue verify", "Check the signature of every record"},
        {"catalogue verify --catalogue /srv/marks.sqlite3", "The same in another catalogue"}}},
      {"scan",
       {{"scan --key-file key.txt found/*.jpg",
         "Read the robust mark of every file and look each up in the catalogue"},
        {"scan --key-file key.txt https://example.org/photo.jpg",
         "The same for a picture on the web"}}},
  };
  return rows;
}

// For "info" the text is "Examples:", then a line with two spaces, the program's name and "info
// photo.jpg", then one with six spaces and the explanation. It ends without a newline. A path with
// no row gives "", which tells AddExampleFooters to leave the footer alone.
std::string FooterOf(const std::string& path) {
  std::span<const Example> examples = ExamplesOf(path);
  if (examples.empty()) return "";
  std::string footer = "Examples:";
  for (const Example& e : examples)
    footer += std::string("\n  ") + kProgramName + " " + e.command + "\n      " + e.what;
  return footer;
}

}  // namespace

// Subcommands that inherit the formatter share this one object, so all_ set through the top
// application is seen when their blocks are written.
std::shared_ptr<CLI::Formatter> MakeHelpFormatter() { return std::make_shared<HelpFormatter>(); }

// Picks the wording that tells the reader more than the bare kind where it can: the words of a
// set, then a range, then the check's own name.
std::string PlainValue(const CLI::Option& option) {
  const std::string type = option.get_type_name();
  // The first colon parts kind and check: "INT:INT in [1 - 256]" splits into "INT" and "INT in [1
  // - 256]". Without a colon substr takes the whole text as the kind, and the return below keeps
  // npos + 1, which wraps to 0, from being used.
  const size_t colon = type.find(':');
  const std::string kind = PlainKind(type.substr(0, colon));
  if (colon == std::string::npos) return kind;
  const std::string check = type.substr(colon + 1);
  // A few words are written out, many are left to the option's description.
  if (check.size() > 2 && check.front() == '{' && check.back() == '}') {
    std::string words = check.substr(1, check.size() - 2);
    // Six commas mean seven words, so a set of up to six is listed and a longer one becomes NAME.
    if (std::count(words.begin(), words.end(), ',') >= 6) return "NAME";
    std::replace(words.begin(), words.end(), ',', '|');
    return words;
  }
  if (std::string range = PlainRange(check); !range.empty()) return kind + " (" + range + ")";
  // A check with a name of its own ("HEX16") says more than the type.
  static const std::regex name(R"(^[A-Z][A-Z0-9/|_-]*$)");
  // A space or a lower-case letter rules out a match, so a check described in a sentence falls
  // through to the kind.
  if (std::regex_match(check, name)) return check;
  return kind;
}

// The span owns nothing; it stays valid because the table is static and const.
std::span<const Example> ExamplesOf(const std::string& path) {
  for (const ExampleRow& row : ExampleRows())
    if (path == row.path) return row.examples;
  return {};
}

// Run it once, after the last subcommand is added: a second run would take the first run's
// examples for notes and append them again.
void AddExampleFooters(CLI::App& app, const std::string& path) {
  // A subcommand's own notes stay; the examples come last.
  if (std::string examples = FooterOf(path); !examples.empty()) {
    const std::string notes = app.get_footer();
    app.footer(notes.empty() ? examples : notes + "\n\n" + examples);
  }
  // The path grows on the way down: "" leads to "lsb", and "lsb" to "lsb embed", with no space in
  // front at the top. Nameless option groups are passed over, together with anything inside them.
  for (CLI::App* sub : app.get_subcommands({}))
    if (!sub->get_name().empty())
      AddExampleFooters(*sub, path.empty() ? sub->get_name() : path + " " + sub->get_name());
}

}  // namespace lorvessan::cli
