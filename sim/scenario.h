// Scenario files: what clients do to a server, one step a line, and what the admin
// expects the plugin to make of it. This unit only reads the text; running it against
// a plugin is the runner's job, so every mistake in a file is found before anything runs.
#ifndef SHALVEK_SCENARIO_H
#define SHALVEK_SCENARIO_H

#include <cstdint>
#include <string>
#include <vector>

namespace scenario {

struct Step {
    enum Kind {
        Set,             // name = setting, text = value
        Time,            // ms: the clock is set to it
        Wait,            // ms: the clock moves on by it, wrapping at 2^32
        Connect,         // client, text = user-info
        Userinfo,        // client, text = user-info
        Disconnect,      // client
        Command,         // client, words (words[0] is the command name)
        ExpectPass,
        ExpectDrop,
        ExpectRefused,   // text = what the refused client is shown
        ExpectConsole,   // text = one console line, without its line end
        ExpectSilent,
        ExpectUserinfo,  // client, name = key, text = value (empty: no such pair)
    };
    Kind kind;
    int line = 0;  // where in the file, counted from 1
    int client = 0;
    uint32_t ms = 0;
    std::string name;
    std::string text;
    std::vector<std::string> words;

    bool is_event() const { return kind >= Connect && kind <= Command; }
    bool is_expectation() const { return kind >= ExpectPass; }
};

struct Scenario {
    std::string file;  // as named in messages
    std::vector<Step> steps;
};

struct Error {
    std::string file;
    int line = 0;
    std::string message;
    std::string str() const { return file + ":" + std::to_string(line) + ": " + message; }
};

// Reads a whole scenario. On a mistake returns false with the first one in *error and
// leaves *out as it was, so that no half-read scenario can be run.
bool parse(const std::string& file, const std::string& text, Scenario* out, Error* error);

// Splits a client command line the way the engine does: white space separates words, a
// double-quoted run is one word, and inside quotes \n, \r, \" and \\ stand for a line
// feed, a carriage return, a quote and a backslash (a backslash before anything else is
// itself). Returns false with a message on an unterminated quote.
bool split_words(const std::string& text, std::vector<std::string>* words,
                 std::string* message);

// The text of an expect step: exactly one quoted run with the same four escapes,
// nothing but blanks around it.
bool unquote(const std::string& text, std::string* out, std::string* message);

}  // namespace scenario

#endif
