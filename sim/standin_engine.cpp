// The engine side of both stand-in hosts: the engine call entry, the formatter and the
// setting reader behind either host's helpers, and the trace they write.
#include "standin_parts.h"
#include "info.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace standin {

Host* g_active = nullptr;

namespace {

std::string quote(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char hex[8];
                snprintf(hex, sizeof hex, "\\x%02x", c);
                out += hex;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

// The engine's rule for every text it hands back: as much as fits in size - 1 bytes,
// then a terminator; a size of 0 or less gets nothing written at all.
std::string copy_cut(const std::string& text, char* buffer, int32_t size) {
    if (size <= 0)
        return std::string();
    size_t n = text.size() < static_cast<size_t>(size - 1) ? text.size() : size - 1;
    memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return std::string(text.data(), n);
}

// atoi as the 32-bit engine has it: strtol, which saturates at the ends of a 32-bit
// long there. Clamping here gives the native build the same answer.
int32_t engine_atoi(const std::string& text) {
    long v = strtol(text.c_str(), nullptr, 10);
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

}  // namespace

Call make_call(Call::Kind kind, std::string name, std::string text) {
    Call call{kind, std::move(name), std::move(text)};
    return call;
}

Host& Engine::host() {
    if (!g_active) {
        fprintf(stderr, "standin: an engine or helper call with no active host\n");
        abort();
    }
    return *g_active;
}

void Engine::record(const Call& call) { host().trace.push_back(call); }

void Engine::fault(const std::string& what) {
    Call call = make_call(Call::Fault, {}, what);
    host().trace.push_back(call);
    host().faults.push_back(what);
}

intptr_t Engine::call(intptr_t cmd, va_list ap) {
    Host& h = host();
    // Every argument travels as one intptr_t word; numbers are the engine's 32-bit
    // ints, so only their low 32 bits count (as on i386, where the word is 32 bits).
    auto word = [&ap]() { return va_arg(ap, intptr_t); };
    auto number = [&word]() { return static_cast<int32_t>(word()); };
    auto text = [&word]() { return reinterpret_cast<const char*>(word()); };

    switch (cmd) {
    case G_PRINT: {
        const char* s = text();
        if (!s) {
            fault("print of a null text");
            return 0;
        }
        record(make_call(Call::Print, {}, s));
        h.console.push_back(s);
        return 0;
    }
    case G_MILLISECONDS: {
        Call c = make_call(Call::Milliseconds);
        c.value = h.clock;
        record(c);
        return static_cast<int32_t>(h.clock);
    }
    case G_CVAR_REGISTER: {
        intptr_t first = word();
        const char* name = text();
        const char* def = text();
        int32_t flags = number();
        if (!name || !def) {
            fault("register with a null name or default");
            return 0;
        }
        Call c = make_call(Call::Register, name, def);
        c.value = flags;
        c.null_first = first == 0;
        record(c);
        h.settings.emplace(name, def);
        h.registered.push_back(name);
        return 0;
    }
    case G_CVAR_VARIABLE_STRING_BUFFER: {
        const char* name = text();
        char* buffer = reinterpret_cast<char*>(word());
        int32_t size = number();
        if (!name || (size > 0 && !buffer)) {
            fault("string_setting with a null name or buffer");
            return 0;
        }
        Call c = make_call(Call::StringSetting, name);
        c.size = size;
        auto it = h.settings.find(name);
        c.text = copy_cut(it == h.settings.end() ? std::string() : it->second, buffer, size);
        record(c);
        return 0;
    }
    case G_ARGC: {
        Call c = make_call(Call::Argc);
        c.value = static_cast<intptr_t>(h.args.size());
        record(c);
        return c.value;
    }
    case G_ARGV: {
        int32_t index = number();
        char* buffer = reinterpret_cast<char*>(word());
        int32_t size = number();
        Call c = make_call(Call::Argv);
        c.index = index;
        c.size = size;
        if (size > 0 && !buffer) {
            fault("argv into a null buffer");
            return 0;
        }
        bool known = index >= 0 && static_cast<size_t>(index) < h.args.size();
        c.text = copy_cut(known ? h.args[index] : std::string(), buffer, size);
        record(c);
        return 0;
    }
    case G_GET_USERINFO: {
        int32_t client = number();
        char* buffer = reinterpret_cast<char*>(word());
        int32_t size = number();
        if (size > 0 && !buffer) {
            fault("get_userinfo into a null buffer");
            return 0;
        }
        if (client < 0 || client >= MAX_CLIENTS) {
            fault("get_userinfo of client " + std::to_string(client));
            copy_cut(std::string(), buffer, size);
            return 0;
        }
        Call c = make_call(Call::GetUserinfo);
        c.index = client;
        c.size = size;
        c.text = copy_cut(h.userinfo[client], buffer, size);
        record(c);
        return 0;
    }
    case G_SET_USERINFO: {
        int32_t client = number();
        const char* s = text();
        if (client < 0 || client >= MAX_CLIENTS) {
            fault("set_userinfo of client " + std::to_string(client));
            return 0;
        }
        if (!s) {
            fault("set_userinfo of a null text");
            return 0;
        }
        // A user-info holds at most 1023 characters; looking no further than that
        // also keeps an unterminated text from being read past its buffer.
        if (strnlen(s, MAX_INFO_STRING) == MAX_INFO_STRING) {
            fault("set_userinfo of a text not terminated within 1024 bytes");
            return 0;
        }
        Call c = make_call(Call::SetUserinfo, {}, s);
        c.index = client;
        record(c);
        h.userinfo[client] = s;
        return 0;
    }
    default: {
        Call c = make_call(Call::Fault, {}, "engine call " + std::to_string(cmd));
        c.index = cmd;
        h.trace.push_back(c);
        h.faults.push_back(c.text);
        return 0;
    }
    }
}

// Formats into out, one of the calling host's buffers, cut by vsnprintf to size as by
// either real host; the trace holds what the host hands back.
void Engine::format(char* out, size_t size, const char* fmt, va_list ap) {
    out[0] = '\0';
    if (!fmt) {
        fault("format with a null format");
        return;
    }
    vsnprintf(out, size, fmt, ap);
    record(make_call(Call::Format, fmt, out));
}

int32_t Engine::getint(const char* name) {
    if (!name) {
        fault("getint of a null name");
        return 0;
    }
    Host& h = host();
    auto it = h.settings.find(name);
    Call c = make_call(Call::GetInt, name);
    c.value = it == h.settings.end() ? 0 : engine_atoi(it->second);
    record(c);
    return static_cast<int32_t>(c.value);
}
intptr_t engine_syscall(intptr_t cmd, ...) {
    va_list ap;
    va_start(ap, cmd);
    intptr_t result = Engine::call(cmd, ap);
    va_end(ap);
    return result;
}

intptr_t game_module(intptr_t, ...) {
    Engine::fault("game module entry");
    return 0;
}

std::string Call::str() const {
    switch (kind) {
    case Print: return "print " + quote(text);
    case Milliseconds: return "milliseconds";
    case Register: return "register " + name + " " + quote(text) + " " + std::to_string(value);
    case StringSetting: return "string_setting " + name + " " + std::to_string(size);
    case Argc: return "argc";
    case Argv: return "argv " + std::to_string(index) + " " + std::to_string(size);
    case GetUserinfo:
        return "get_userinfo " + std::to_string(index) + " " + std::to_string(size);
    case SetUserinfo: return "set_userinfo " + std::to_string(index) + " " + quote(text);
    case Format: return "format " + quote(name);
    case GetInt: return "getint " + name;
    case Fault: return "fault " + text;
    }
    return "?";
}

std::vector<std::string> Host::trace_lines() const {
    std::vector<std::string> lines;
    lines.reserve(trace.size());
    for (const Call& call : trace)
        lines.push_back(call.str());
    return lines;
}

}  // namespace standin
