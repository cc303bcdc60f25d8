#include "runner.h"
#include "platform.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace sim {

using scenario::Step;

namespace {

// A text for a human reader: line ends and other control bytes made visible, so a
// carriage return inside a callvote argument cannot rewrite the terminal line.
std::string visible(const std::string& text) {
    std::string out;
    // Read as unsigned so that bytes above 127 do not turn negative and pass for control bytes;
    // they go out unchanged.
    for (unsigned char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7f) {
            // The escape takes four characters and the terminator, so byte 0x1b, written \x1b,
            // fits with room to spare.
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Quoted the way a scenario's expect steps are written, so a text seen can be pasted
// back into a file.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The last character counts the closing quote as its successor. A text ending in a
        // backslash therefore gets it doubled, or the backslash and the closing quote together
        // would read as an escaped quote. In a\b the backslash starts no escape and stays single.
        const char next = i + 1 < text.size() ? text[i + 1] : '"';
        // A backslash that would read as the start of an escape is written as one.
        if (c == '\\' && (next == 'n' || next == 'r' || next == '"' || next == '\\'))
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else
            out += visible(std::string(1, c));
    }
    return out + "\"";
}

// A word as a command line would need it written.
std::string word(const std::string& text) {
    // An empty word is quoted too, so an empty argument shows as "" instead of vanishing from the
    // line.
    bool bare = !text.empty() && text.find_first_of(" \t\v\f\r\n\"") == std::string::npos;
    return bare ? visible(text) : quoted(text);
}

// word() gives at least one character even for an empty word, so out is empty only before the
// first word and the separating space is never lost.
std::string command_line(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words)
        out += (out.empty() ? "" : " ") + word(w);
    return out;
}

// Every printed text split at its line ends; each piece is one console line.
std::vector<std::string> console_lines(const std::vector<std::string>& printed) {
    std::vector<std::string> lines;
    for (const std::string& text : printed) {
        size_t start = 0;
        // A line end closes a line and opens none: "a\nb\n" gives a and b, "a\n\nb" gives a, an
        // empty line and b, and an empty text gives nothing. A text without a final line end is
        // not joined to the next one.
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
    }
    return lines;
}

// These words go into the transcript and into the "step" field of the JSON, so tools that read the
// output depend on them.
const char* event_name(Step::Kind kind) {
    switch (kind) {
    case Step::Connect: return "connect";
    case Step::Userinfo: return "userinfo";
    case Step::Disconnect: return "disconnect";
    case Step::Command: return "command";
    default: return "?";
    }
}

const char* expect_name(Step::Kind kind) {
    switch (kind) {
    case Step::ExpectPass: return "pass";
    case Step::ExpectDrop: return "drop";
    case Step::ExpectRefused: return "refused";
    case Step::ExpectConsole: return "console";
    case Step::ExpectSilent: return "silent";
    case Step::ExpectUserinfo: return "userinfo";
    default: return "?";
    }
}

// What one event did.
struct Outcome {
    Step::Kind kind = Step::Connect;
    // The value the host's result slot held after the call, kept raw so that a wrong code can be
    // reported by number.
    int code = 0;
    std::string refusal;
    // Kept beside lines because an empty text leaves an entry here but yields no line, and the
    // check for silence needs to see it.
    std::vector<std::string> printed;
    std::vector<std::string> lines;     // printed, split at line ends
    std::vector<std::string> put_back;  // each user-info the plugin wrote
    std::vector<std::string> calls;
    std::vector<std::string> faults;

    // Connect and the other events share the supersede code; only the kind of event tells a
    // refused client from a dropped message.
    bool refused() const { return kind == Step::Connect && code == QMM_RESULT_SUPERSEDE; }

    // The short form for JSON. Every code other than pass and supersede falls to the last return,
    // which is why json_event() writes the number as well.
    std::string result() const {
        if (code == QMM_RESULT_PASS)
            return "passed";
        if (refused())
            return "refused";
        if (code == QMM_RESULT_SUPERSEDE)
            return "dropped";
        return "no result code";
    }

    // The long form for readers: it adds the refusal text, or the number found in the slot when it
    // is neither pass nor supersede.
    std::string describe() const {
        if (code == QMM_RESULT_PASS || code == QMM_RESULT_SUPERSEDE)
            return refused() ? "refused " + quoted(refusal) : result();
        return "no result code (the slot holds " + std::to_string(code) + ")";
    }
};

// The refusal text is an address the plugin returned. Only an address inside a loaded
// object is read, so a plugin that returns a wrong value is reported, not followed.
bool refusal_text(intptr_t address, std::string* text) {
    // On false *text is left as it was, so the refusal stays empty and event() records a fault.
    if (!standin::platform::in_loaded_file(reinterpret_cast<const void*>(address)))
        return false;
    // At most 1024 bytes are read, so a text without a terminator does not lead the read on
    // without end; a longer refusal is cut there.
    const char* s = reinterpret_cast<const char*>(address);
    *text = std::string(s, strnlen(s, 1024));
    return true;
}

// Serves a single replay: tally_ and last_ are not reset, so a second run() on the same object
// would add to the first one's counts. It keeps references only, so the scenario, host, options
// and streams must outlive it.
class Runner {
public:
    Runner(const scenario::Scenario& scenario, standin::Host& host, const Options& options,
           std::ostream& out, std::ostream& err)
        : sc_(scenario), host_(host), opt_(options), out_(out), err_(err) {
        for (const Step& step : sc_.steps)
            width_ = std::max(width_, where(step).size());
    }

    Tally run(const std::string& plugin_path) {
        attach(plugin_path);
        for (const Step& step : sc_.steps) {
            // Control steps and expectations count as steps too, not events alone.
            ++tally_.steps;
            if (step.is_event())
                event(step);
            else if (step.is_expectation())
                expectation(step);
            else
                control(step);
        }
        summary();
        return tally_;
    }

private:
    std::string where(const Step& step) const {
        return sc_.file + ":" + std::to_string(step.line);
    }

    // With quiet set both this and json_steps() are false, which leaves the summary and whatever
    // goes to the error stream.
    bool transcript() const { return !opt_.json && !opt_.quiet; }
    bool json_steps() const { return opt_.json && !opt_.quiet; }

    // The start of a step's transcript line: where it came from, the clock, the client.
    void head(const Step& step, bool with_client) {
        std::string loc = where(step);
        loc.resize(width_, ' ');
        char clock[24];
        // Left-aligned in ten places, the width of 4294967295, so the column does not shift as the
        // clock grows. That makes twelve characters and the terminator.
        snprintf(clock, sizeof clock, "t=%-10u", host_.clock);
        out_ << loc << "  " << clock << "  ";
        std::string client = with_client ? "client " + std::to_string(step.client) : "";
        // Nine places hold "client " and two digits; a step without a client gets blanks, which
        // keeps the texts after it aligned.
        client.resize(9, ' ');
        out_ << client << "  ";
    }

    void detail(const std::string& label, const std::string& text) {
        out_ << "      " << label << ": " << text << "\n";
    }

    // Leaves the object open: the caller appends its own fields and must close it with a brace and
    // a line end. kind goes in unescaped, so it has to be a fixed plain word.
    void json_head(const Step& step, const char* kind) {
        out_ << "{\"type\":\"step\",\"file\":" << json_string(sc_.file)
             << ",\"line\":" << step.line << ",\"clock\":" << host_.clock << ",\"step\":\""
             << kind << "\"";
    }

    static void json_list(std::ostream& out, const char* name,
                          const std::vector<std::string>& items) {
        // Starts with a comma, so a field must already stand before it in the object. An empty
        // list is still written, as [].
        out << ",\"" << name << "\":[";
        for (size_t i = 0; i < items.size(); ++i)
            out << (i ? "," : "") << json_string(items[i]);
        out << "]";
    }

    // Keeps the two streams in order when they go to one terminal or file.
    std::ostream& error() {
        out_.flush();
        return err_;
    }

    void fault(const std::string& where, const std::string& what) {
        // One fault is enough to make Tally::ok() false, even when every expectation is met.
        ++tally_.faults;
        error() << where << ": plugin fault: " << what << "\n";
    }

    void attach(const std::string& plugin_path) {
        host_.clear_trace();
        int attached = host_.attach();
        std::string loc = sc_.file + ": attach";
        for (const std::string& f : host_.faults)
            fault(loc, "a call it must not make: " + f);
        // Counted as a fault but not a reason to stop: run() goes on to replay the steps, and the
        // verdict is FAILED in any case.
        if (attached != 1)
            fault(loc, "QMM_Attach returned " + std::to_string(attached) + ", not 1");
        if (transcript()) {
            out_ << "== " << sc_.file << " (plugin " << plugin_path << ", host "
                 << host_.host_name() << ")\n";
            for (const std::string& note : host_.notes)
                detail("note", note);
            for (const std::string& line : console_lines(host_.console))
                detail("console", visible(line));
            if (opt_.trace)
                for (const std::string& call : host_.trace_lines())
                    detail("call", call);
        }
    }

    void control(const Step& step) {
        std::string text;
        switch (step.kind) {
        case Step::Set:
            host_.set(step.name, step.text);
            text = "set " + step.name + " " + quoted(step.text);
            // Only a warning: it goes to the error stream and leaves the tally alone, so it cannot
            // change the verdict. sv_maxclients is exempt from the test.
            if (step.name != "sv_maxclients" &&
                std::find(host_.registered.begin(), host_.registered.end(), step.name) ==
                    host_.registered.end())
                error() << where(step) << ": warning: the plugin registers no setting "
                     << step.name << "\n";
            break;
        case Step::Time:
            // Sets the clock outright, and may move it backwards, where wait adds to it.
            host_.clock = step.ms;
            text = "time " + std::to_string(step.ms);
            break;
        case Step::Wait:
            // A clock at 4294967290 followed by wait 10 comes to 4, which lets a scenario carry
            // the plugin across the wrap.
            host_.clock += step.ms;  // unsigned: wraps at 2^32 as the engine's clock does
            text = "wait " + std::to_string(step.ms);
            break;
        default:
            return;
        }
        if (transcript()) {
            head(step, false);
            out_ << text << "\n";
        } else if (json_steps()) {
            // The default case above has already returned, so whatever is neither set nor time
            // here is a wait.
            json_head(step, step.kind == Step::Set ? "set"
                            : step.kind == Step::Time ? "time"
                                                      : "wait");
            if (step.kind == Step::Set)
                out_ << ",\"name\":" << json_string(step.name)
                     << ",\"value\":" << json_string(step.text);
            else
                out_ << ",\"ms\":" << step.ms;
            out_ << "}\n";
        }
    }

    void event(const Step& step) {
        host_.clear_trace();
        // Marks where this event's faults begin in the host's list, so that those found at attach
        // or by earlier events are not reported again.
        const size_t faults_before = host_.faults.size();
        const int c = step.client;
        intptr_t value = 0;
        switch (step.kind) {
        case Step::Connect:
            // Stored before the call, because connect() is handed only the client number; the same
            // holds for a changed user-info below.
            host_.userinfo[c] = step.text;
            value = host_.connect(c);
            break;
        case Step::Userinfo:
            host_.userinfo[c] = step.text;
            value = host_.userinfo_changed(c);
            break;
        case Step::Disconnect:
            value = host_.disconnect(c);
            break;
        default:
            value = host_.command(c, step.words);
            break;
        }

        // The results are copied out of the host, because the next event begins by clearing the
        // trace while expectations still have to read them.
        Outcome o;
        o.kind = step.kind;
        o.code = host_.result();
        o.printed = host_.console;
        o.lines = console_lines(o.printed);
        for (const standin::Call& call : host_.trace)
            if (call.kind == standin::Call::SetUserinfo)
                o.put_back.push_back(call.text);
        o.calls = host_.trace_lines();
        // Faults the host noted come first; those judged here from the return value and the result
        // code are appended after them.
        o.faults.assign(host_.faults.begin() + faults_before, host_.faults.end());
        // The return value is looked at only for a refused connect; for other outcomes it is
        // ignored.
        if (o.refused() && !refusal_text(value, &o.refusal))
            o.faults.push_back("refused a connect with a return value that is no text");
        // Tested before the general case, since the unset mark is neither pass nor supersede and
        // would otherwise be reported as a wrong code the plugin had written.
        if (o.code == standin::kResultUnset)
            o.faults.push_back("wrote no result code");
        else if (o.code != QMM_RESULT_PASS && o.code != QMM_RESULT_SUPERSEDE)
            o.faults.push_back("wrote result code " + std::to_string(o.code) +
                               ", neither pass (0) nor supersede (2)");
        // The engine frees the slot of a client that leaves or is refused.
        if (step.kind == Step::Disconnect || o.refused())
            host_.userinfo[c].clear();

        // A refused connect carries the supersede code as well, so it is tested first and lands in
        // one count, not in both.
        if (o.refused())
            ++tally_.refused;
        else if (o.code == QMM_RESULT_SUPERSEDE)
            ++tally_.dropped;
        for (const std::string& f : o.faults)
            fault(where(step), f);

        if (transcript())
            print_event(step, o);
        else if (json_steps())
            json_event(step, o);
        // Stays in place until the next event, so several expectations in a row can check the same
        // one, with control steps between them.
        last_ = o;
    }

    // A user-info is long; the line shows the three pairs the guards look at, as the
    // game reads them (the first of each key). --trace shows the whole text.
    std::string event_text(const Step& step) const {
        // Built from the step's own text, not from the host's slot, which by now may have been
        // cleared.
        std::string text = event_name(step.kind);
        if (step.kind == Step::Connect || step.kind == Step::Userinfo) {
            for (const char* key : {"name", "cl_guid", "ip"}) {
                std::string value;
                // A missing key is left out, while a key with an empty value still shows, as
                // name="".
                if (userinfo_value(step.text, key, &value))
                    text += std::string(" ") + key + "=" + word(value);
            }
        } else if (step.kind == Step::Command) {
            text += " " + command_line(step.words);
        }
        return text;
    }

    void print_event(const Step& step, const Outcome& o) {
        head(step, true);
        std::string text = event_text(step);
        // Pads short texts so the results line up; a longer text is not cut but pushes its result
        // to the right.
        if (text.size() < 40)
            text.resize(40, ' ');
        out_ << text << "  " << o.describe() << "\n";
        if (opt_.trace && (step.kind == Step::Connect || step.kind == Step::Userinfo))
            detail("user-info", visible(step.text));
        for (const std::string& line : o.lines)
            detail("console", visible(line));
        for (const std::string& info : o.put_back)
            detail("put back", visible(info));
        // fault() has already sent these to the error stream; they are repeated here so that the
        // transcript is complete by itself.
        for (const std::string& f : o.faults)
            detail("FAULT", f);
        if (opt_.trace)
            for (const std::string& call : o.calls)
                detail("call", call);
    }

    void json_event(const Step& step, const Outcome& o) {
        json_head(step, event_name(step.kind));
        out_ << ",\"client\":" << step.client;
        if (step.kind == Step::Connect || step.kind == Step::Userinfo)
            out_ << ",\"userinfo\":" << json_string(step.text);
        if (step.kind == Step::Command)
            json_list(out_, "words", step.words);
        // result() returns one of a few fixed words, so it needs no escaping.
        out_ << ",\"result\":\"" << o.result() << "\",\"code\":" << o.code;
        if (o.refused())
            out_ << ",\"refusal\":" << json_string(o.refusal);
        json_list(out_, "console", o.lines);
        json_list(out_, "put_back", o.put_back);
        json_list(out_, "faults", o.faults);
        if (opt_.trace)
            json_list(out_, "calls", o.calls);
        out_ << "}\n";
    }

    // Checks one expectation; *expected and *saw describe it for the reader.
    bool check(const Step& step, std::string* expected, std::string* saw) {
        const Outcome& o = last_;
        switch (step.kind) {
        case Step::ExpectPass:
        case Step::ExpectDrop: {
            bool pass = step.kind == Step::ExpectPass;
            *expected = pass ? "pass" : "drop";
            *saw = o.describe();
            // Looks at the code alone, so a refused connect also meets an expected drop.
            return o.code == (pass ? QMM_RESULT_PASS : QMM_RESULT_SUPERSEDE);
        }
        case Step::ExpectRefused:
            *expected = "refused " + quoted(step.text);
            *saw = std::string(event_name(o.kind)) + " " + o.describe();
            // The whole text must match byte for byte, and a connect that passed or a dropped
            // command does not meet it even with an empty text.
            return o.refused() && o.refusal == step.text;
        case Step::ExpectConsole: {
            *expected = "console " + quoted(step.text);
            *saw = seen_lines(o.lines);
            // One console line must equal the text in full: "kicked" is not met by a line "client
            // kicked". Other lines may stand around it, and their order is not checked.
            return std::find(o.lines.begin(), o.lines.end(), step.text) != o.lines.end();
        }
        case Step::ExpectSilent:
            *expected = "silent";
            *saw = seen_lines(o.lines);
            // Asks printed and not lines, so even an empty text the plugin printed breaks the
            // silence.
            return o.printed.empty();
        case Step::ExpectUserinfo: {
            std::string value;
            // Reads the slot of the client the step names as it stands now, not last_, so it may
            // concern another client than the latest event did. value comes back empty when the
            // key is missing, so an expected empty text is met then too.
            bool found = userinfo_value(host_.userinfo[step.client], step.name, &value);
            *expected = "userinfo " + std::to_string(step.client) + " " + step.name + " " +
                        (step.text.empty() ? "(no such pair)" : quoted(step.text));
            *saw = found ? quoted(value) : "no such pair";
            // An empty value reads as a missing key, in the engine as in the plugin.
            return value == step.text;
        }
        default:
            return true;
        }
    }

    // Each line is quoted, so an empty one remains visible and a comma inside a line is not taken
    // for the separator.
    static std::string seen_lines(const std::vector<std::string>& lines) {
        if (lines.empty())
            return "no console line";
        std::string out = lines.size() == 1 ? "console " : "console lines ";
        for (size_t i = 0; i < lines.size(); ++i)
            out += (i ? ", " : "") + quoted(lines[i]);
        return out;
    }

    void expectation(const Step& step) {
        std::string expected, saw;
        // The parser lets no expectation about an event stand before the first event.
        bool met = check(step, &expected, &saw);
        // A failure is counted and reported but does not end the replay, so one run shows every
        // expectation that fails.
        if (met)
            ++tally_.met;
        else {
            ++tally_.failed;
            error() << where(step) << ": expected " << expected << ", saw " << saw << "\n";
        }

        if (transcript()) {
            head(step, false);
            std::string text = "expect " + expected;
            if (text.size() < 40)
                text.resize(40, ' ');
            out_ << text << "  " << (met ? "met" : "FAILED, saw " + saw) << "\n";
        } else if (json_steps()) {
            json_head(step, "expect");
            out_ << ",\"expect\":\"" << expect_name(step.kind) << "\"";
            if (step.kind == Step::ExpectUserinfo)
                out_ << ",\"client\":" << step.client << ",\"key\":" << json_string(step.name);
            // Only these kinds compare against a text; the others leave the field out instead of
            // writing an empty one.
            if (step.kind == Step::ExpectRefused || step.kind == Step::ExpectConsole ||
                step.kind == Step::ExpectUserinfo)
                out_ << ",\"text\":" << json_string(step.text);
            out_ << ",\"met\":" << (met ? "true" : "false")
                 << ",\"expected\":" << json_string(expected) << ",\"saw\":" << json_string(saw)
                 << "}\n";
        }
    }

    void summary() {
        // Faults weigh as much as failed expectations, so FAILED can stand beside "0 failed" when
        // the plugin broke a rule.
        const char* verdict = tally_.ok() ? "ok" : "FAILED";
        // Written under quiet as well. The JSON form states the fault count even at zero, while
        // the readable line names it only when there are some.
        if (opt_.json) {
            out_ << "{\"type\":\"summary\",\"file\":" << json_string(sc_.file)
                 << ",\"host\":" << json_string(host_.host_name()) << ",\"verdict\":\"" << verdict << "\",\"steps\":" << tally_.steps
                 << ",\"dropped\":" << tally_.dropped << ",\"refused\":" << tally_.refused
                 << ",\"met\":" << tally_.met << ",\"failed\":" << tally_.failed
                 << ",\"faults\":" << tally_.faults << "}\n";
            return;
        }
        out_ << sc_.file << ": " << verdict << ", " << tally_.steps << " steps, "
             << tally_.dropped << " dropped, " << tally_.refused << " refused, "
             << tally_.met << " expectations met, " << tally_.failed << " failed";
        if (tally_.faults)
            out_ << ", " << tally_.faults << " plugin faults";
        out_ << "\n";
    }

    const scenario::Scenario& sc_;
    standin::Host& host_;
    const Options& opt_;
    std::ostream& out_;
    std::ostream& err_;
    // Length of the longest "file:line" among the steps, to which head() pads each location.
    size_t width_ = 0;
    Tally tally_;
    // The latest event's results. Before the first event it would read as a passed connect, since
    // its code starts at 0.
    Outcome last_;
};

}  // namespace

// Adds field by field, so a count added to Tally must be added here too, or totals over several
// files would miss it.
Tally& Tally::operator+=(const Tally& other) {
    steps += other.steps;
    dropped += other.dropped;
    refused += other.refused;
    met += other.met;
    failed += other.failed;
    faults += other.faults;
    return *this;
}

Tally run(const scenario::Scenario& scenario, standin::Host& host,
          const std::string& plugin_path, const Options& options, std::ostream& out,
          std::ostream& err) {
    return Runner(scenario, host, options, out, err).run(plugin_path);
}

void print_total(int scenarios, int ok, const Options& options, std::ostream& out) {
    // The failed count is derived as scenarios less ok: 5 scenarios with 3 ok give 2. The caller
    // must therefore count every scenario, including those that failed.
    if (options.json)
        out << "{\"type\":\"total\",\"scenarios\":" << scenarios << ",\"ok\":" << ok
            << ",\"failed\":" << scenarios - ok << "}\n";
    else
        out << "total: " << scenarios << " scenarios, " << ok << " ok, " << scenarios - ok
            << " failed\n";
}

bool userinfo_value(const std::string& info, const std::string& key, std::string* value) {
    // The leading backslash is optional and skipped; from there keys and values alternate. In
    // \name\Bob\ip\1 the first key starts at 1 and its value ends at 9, so the next key starts at
    // 10.
    size_t pos = !info.empty() && info[0] == '\\' ? 1 : 0;
    value->clear();
    while (pos <= info.size()) {
        size_t key_end = info.find('\\', pos);
        if (key_end == std::string::npos)
            return false;  // a key with no backslash after it forms no pair
        size_t value_end = info.find('\\', key_end + 1);
        // The last value has no backslash after it and runs to the end of the text. pos then
        // becomes size + 1, which ends the loop.
        if (value_end == std::string::npos)
            value_end = info.size();
        std::string k = info.substr(pos, key_end - pos);
        // Lengths are compared first because strncasecmp looks only at the first k.size()
        // characters: without that test a key "ip" in the text would match a search for "ipx".
        if (k.size() == key.size() && strncasecmp(k.c_str(), key.c_str(), k.size()) == 0) {
            *value = info.substr(key_end + 1, value_end - key_end - 1);
            return true;
        }
        pos = value_end + 1;
    }
    return false;
}

std::string json_string(const std::string& bytes) {
    std::string out = "\"";
    for (unsigned char c : bytes) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // Everything outside printable ASCII is escaped, DEL included, so the result is plain
            // ASCII whatever the input. An escape is six characters and the terminator, which fits
            // in hex.
            if (c < 0x20 || c >= 0x7f) {
                char hex[8];
                snprintf(hex, sizeof hex, "\\u%04x", c);
                out += hex;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

}  // namespace sim
