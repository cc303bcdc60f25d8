/*
 * Turns the text of a scenario into a list of steps. parse() cuts the text into lines, passes over
 * blank lines and lines starting with #, and gives each other line to a fresh LineParser, whose
 * first word picks the method that fills the step. The words of a command and the quoted text of
 * some expectations go through split_words() and unquote(), which share read_quoted() and so the
 * same escapes. Between lines only the position, the line number and whether an event has been
 * seen carry over, and the first mistake ends the reading.
 */
#include "scenario.h"

#include <cstring>

namespace scenario {

namespace {

// A line feed is not a blank here: parse() has already cut the lines at it, and split_words()
// keeps one inside a bare word.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

void skip_blanks(const std::string& s, size_t* pos) {
    while (*pos < s.size() && is_blank(s[*pos]))
        ++*pos;
}

// The next run of non-blank characters; empty at the end of the line.
std::string next_word(const std::string& s, size_t* pos) {
    skip_blanks(s, pos);
    size_t start = *pos;
    while (*pos < s.size() && !is_blank(s[*pos]))
        ++*pos;
    // *pos stays on the blank that ended the word, not behind it; rest_of_line() counts on that
    // when it skips exactly one character.
    return s.substr(start, *pos - start);
}

// What follows a word and the one blank that ends it, byte for byte: user-info and
// setting values keep their spaces and backslashes. *present tells an empty rest from
// none at all.
std::string rest_of_line(const std::string& s, size_t pos, bool* present = nullptr) {
    if (present)
        *present = pos < s.size();
    // In "set motd  hi" pos is 8, the first of the two blanks, so the rest starts at 9 and keeps
    // the second blank: " hi". With pos on the last character, substr() is asked for the end of
    // the string, which is allowed and gives an empty text.
    return pos < s.size() ? s.substr(pos + 1) : std::string();
}

bool all_digits(const std::string& word) {
    // An empty word is refused and so is a sign, so a caller that converts the word has at least
    // one digit and no negative number.
    if (word.empty())
        return false;
    for (char c : word)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// A quoted run starting at s[*pos] == '"'; leaves *pos behind the closing quote.
bool read_quoted(const std::string& s, size_t* pos, std::string* out) {
    // The caller has checked that a quote stands at *pos. If the closing quote is missing, *pos
    // stays where it was, but *out holds what was read so far.
    size_t i = *pos + 1;
    out->clear();
    while (i < s.size()) {
        char c = s[i];
        if (c == '"') {
            *pos = i + 1;
            return true;
        }
        if (c == '\\' && i + 1 < s.size()) {
            char e = s[i + 1];
            if (e == 'n' || e == 'r' || e == '"' || e == '\\') {
                *out += e == 'n' ? '\n' : e == 'r' ? '\r' : e;
                // Both characters are passed at once, so an escaped quote cannot end the run. A
                // backslash before any other character falls through and is kept: \t stays two
                // characters.
                i += 2;
                continue;
            }
        }
        *out += c;
        ++i;
    }
    return false;
}

// Reads one line into one step. It keeps a reference to the text, which must outlive it, and the
// position is not reset, so an object serves for a single parse(). After a failure the step may be
// half filled and has to be dropped.
class LineParser {
public:
    LineParser(const std::string& text, Step* step) : s_(text), step_(step) {}

    // Fills the step from the line; on a mistake returns false with *message set.
    bool parse(bool seen_event, std::string* message) {
        message_ = message;
        const std::string keyword = next_word(s_, &pos_);
        if (keyword == "set")
            return parse_set();
        if (keyword == "time")
            return parse_clock(Step::Time, keyword);
        if (keyword == "wait")
            return parse_clock(Step::Wait, keyword);
        if (keyword == "connect")
            return parse_userinfo_event(Step::Connect, keyword);
        if (keyword == "userinfo")
            return parse_userinfo_event(Step::Userinfo, keyword);
        if (keyword == "disconnect") {
            step_->kind = Step::Disconnect;
            // The order matters: client() moves the position past the number before nothing_more()
            // looks at what is left.
            return client(keyword) && nothing_more(keyword);
        }
        if (keyword == "command")
            return parse_command();
        if (keyword == "expect")
            return parse_expect(seen_event);
        return fail("unknown step '" + keyword + "'");
    }

private:
    bool fail(const std::string& message) {
        *message_ = message;
        return false;
    }

    bool nothing_more(const std::string& what) {
        // Looks ahead on a copy, so the position does not move; trailing blanks are accepted.
        size_t p = pos_;
        std::string extra = next_word(s_, &p);
        if (!extra.empty())
            return fail(what + ": unexpected '" + extra + "' at the end of the line");
        return true;
    }

    bool client(const std::string& what) {
        const std::string word = next_word(s_, &pos_);
        if (word.empty())
            return fail(what + ": missing client number");
        if (!all_digits(word))
            return fail(what + ": bad client number '" + word + "' (0..63)");
        // Digits only, so the length alone tells a huge number from a small one.
        if (word.size() > 3 || std::stoi(word) > 63)
            return fail(what + ": client " + word + " is outside 0..63");
        // At most three digits get this far, so stoi cannot overflow. Leading zeros are allowed:
        // 007 is client 7.
        step_->client = std::stoi(word);
        return true;
    }

    bool parse_set() {
        step_->kind = Step::Set;
        step_->name = next_word(s_, &pos_);
        if (step_->name.empty())
            return fail("set: missing setting name");
        // "set x " with its closing blank sets an empty value, while "set x" is a mistake; the
        // text is empty in both cases, so only this flag tells them apart.
        bool present = false;
        step_->text = rest_of_line(s_, pos_, &present);
        if (!present)
            return fail("set " + step_->name + ": missing value");
        return true;
    }

    bool parse_clock(Step::Kind kind, const std::string& what) {
        step_->kind = kind;
        const std::string word = next_word(s_, &pos_);
        if (word.empty())
            return fail(what + ": missing number of milliseconds");
        if (!all_digits(word))
            return fail(what + ": bad number '" + word + "'");
        uint64_t value = 0;
        for (char c : word) {
            // The check after each digit keeps value within 32 bits before the next
            // multiplication, so 64 bits cannot overflow however long the word is. For 4294967296,
            // nine digits give 429496729 and the tenth makes 4294967296, one too many.
            value = value * 10 + static_cast<uint64_t>(c - '0');
            if (value > UINT32_MAX)
                return fail(what + ": " + word + " is beyond 4294967295");
        }
        step_->ms = static_cast<uint32_t>(value);
        return nothing_more(what);
    }

    bool parse_userinfo_event(Step::Kind kind, const std::string& what) {
        step_->kind = kind;
        if (!client(what))
            return false;
        // An empty user-info is no mistake here: "connect 3" and "connect 3 " both give an empty
        // text.
        step_->text = rest_of_line(s_, pos_);
        return true;
    }

    bool parse_command() {
        step_->kind = Step::Command;
        if (!client("command"))
            return false;
        std::string message;
        if (!split_words(s_.substr(pos_), &step_->words, &message))
            return fail("command: " + message);
        // split_words() succeeds on a blank text with an empty list, so a missing name has to be
        // caught here.
        if (step_->words.empty())
            return fail("command: missing command name");
        return true;
    }

    bool parse_expect(bool seen_event) {
        const std::string form = next_word(s_, &pos_);
        const std::string what = "expect " + form;
        // This form names its own client and returns before the seen_event check, so it may stand
        // ahead of the first event.
        if (form == "userinfo") {
            step_->kind = Step::ExpectUserinfo;
            if (!client(what))
                return false;
            step_->name = next_word(s_, &pos_);
            if (step_->name.empty())
                return fail(what + ": missing key");
            step_->text = rest_of_line(s_, pos_);
            return true;
        }
        if (form == "pass")
            step_->kind = Step::ExpectPass;
        else if (form == "drop")
            step_->kind = Step::ExpectDrop;
        else if (form == "silent")
            step_->kind = Step::ExpectSilent;
        else if (form == "refused")
            step_->kind = Step::ExpectRefused;
        else if (form == "console")
            step_->kind = Step::ExpectConsole;
        else if (form.empty())
            return fail("expect: missing what to expect (pass, drop, refused, console, "
                        "silent or userinfo)");
        else
            return fail("unknown expectation '" + form + "'");

        // Any earlier event in the file will do, not just the line before: after a connect, a wait
        // may come between it and "expect pass".
        if (!seen_event)
            return fail(what + ": no event before it");
        if (step_->kind == Step::ExpectRefused || step_->kind == Step::ExpectConsole) {
            std::string message;
            if (!unquote(s_.substr(pos_), &step_->text, &message))
                return fail(what + ": " + message);
            return true;
        }
        return nothing_more(what);
    }

    const std::string& s_;
    Step* step_;
    // Never goes beyond s_.size(), which keeps s_.substr(pos_) valid even when the line has been
    // used up.
    size_t pos_ = 0;
    std::string* message_ = nullptr;
};

}  // namespace

bool split_words(const std::string& text, std::vector<std::string>* words,
                 std::string* message) {
    words->clear();
    size_t pos = 0;
    for (;;) {
        skip_blanks(text, &pos);
        if (pos >= text.size())
            return true;
        if (text[pos] == '"') {
            std::string word;
            if (!read_quoted(text, &pos, &word)) {
                *message = "unterminated quote";
                return false;
            }
            // A quoted run counts even when empty, so "" gives an empty word. The next word may
            // follow without a blank: say "a b"c"d" gives say, a b, c and d.
            words->push_back(word);
            continue;
        }
        // A quote inside a bare word ends it and opens a quoted word of its own.
        size_t start = pos;
        // The character at start is neither blank nor a quote, so at least one is taken and the
        // outer loop always moves on.
        while (pos < text.size() && !is_blank(text[pos]) && text[pos] != '"')
            ++pos;
        words->push_back(text.substr(start, pos - start));
    }
}

bool unquote(const std::string& text, std::string* out, std::string* message) {
    size_t pos = 0;
    skip_blanks(text, &pos);
    if (pos >= text.size() || text[pos] != '"') {
        *message = "expected a text in double quotes";
        return false;
    }
    if (!read_quoted(text, &pos, out)) {
        *message = "unterminated quote";
        return false;
    }
    skip_blanks(text, &pos);
    if (pos < text.size()) {
        *message = "unexpected '" + text.substr(pos) + "' after the closing quote";
        return false;
    }
    return true;
}

bool parse(const std::string& file, const std::string& text, Scenario* out, Error* error) {
    Scenario result;
    result.file = file;
    bool seen_event = false;
    int number = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        // When the last line has no line feed, end is text.size() and start lands one past it,
        // which ends the loop. A final line feed leaves start at text.size(), so it adds no empty
        // line.
        start = end + 1;
        // Counted before blank and comment lines are skipped, so that messages give the line's
        // place in the file.
        ++number;
        // Files written on Windows end their lines in CR LF; the CR is not part of a
        // user-info or a setting value.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();

        auto fail = [&](const std::string& message) {
            error->file = file;
            error->line = number;
            error->message = message;
            return false;
        };
        // The engine's texts end at a NUL, so no step could carry one: the file is
        // not a scenario.
        if (memchr(line.data(), '\0', line.size()))
            return fail("NUL byte in the line: not a scenario file");

        size_t pos = 0;
        skip_blanks(line, &pos);
        // Only a # that comes first makes a comment; later in the line it belongs to a word or
        // value.
        if (pos >= line.size() || line[pos] == '#')
            continue;

        // The braces matter: kind has no default of its own and would otherwise be indeterminate
        // until a parse method sets it.
        Step step{};
        step.line = number;
        std::string message;
        if (!LineParser(line, &step).parse(seen_event, &message))
            return fail(message);
        // Updated after the line is parsed, so an expectation is checked against earlier lines
        // only.
        seen_event = seen_event || step.is_event();
        result.steps.push_back(std::move(step));
    }
    *out = std::move(result);
    return true;
}

}  // namespace scenario
