// DDE over the servers registered in this process. Every handle is a token numbered from one counter and
// entered in a table with its kind and its instance; a call that names a token of another kind, of another
// instance or that was freed is refused. Requests are answered at once, so no time-out ever runs out here.
#include "platform/devices/dde.h"

#include "platform/text.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace {

// Lets a client in this process ask registered servers for data through the DDE calls. A client
// initializes an instance, makes string handles for service, topic and item, connects, and sends a
// request whose answer comes back as a data handle to read and free. One registry holds the
// tokens, the last errors and the servers, and its lock covers each access to them. The server
// itself is called between two locked stretches, so what it needs is copied out first and the
// instance is checked again afterwards.
enum class Kind { Instance, String, Conversation, Data };

// An instance token carries its own id as its instance, so DdeUninitialize can find it and
// everything it made by comparing one field.
struct Token {
    Kind kind;
    DWORD instance;
    std::string text;           // string handles: the text; conversations: the service
    std::string topic;          // conversations
    std::vector<uint8_t> bytes; // data handles
};

struct Registry {
    std::mutex lock;
    // Starts at 1, so a null handle matches no token. Numbers are not used again, so a freed
    // handle cannot come to name something newer.
    uintptr_t next = 1;
    std::map<uintptr_t, Token> tokens;
    std::map<DWORD, UINT> lastError;
    // Servers belong to the process, not to an instance, and outlast DdeUninitialize.
    std::vector<std::pair<std::string, DdeServer>> servers;
};

Registry &Tokens() {
    // Built at the first call, so a server can be registered from another file's static
    // initializer.
    static Registry registry;
    return registry;
}

bool SameText(const std::string &a, const std::string &b) { return EqualIgnoringCase(a, b); }

// The caller holds the lock. The pointer stays good while other tokens are added, as map entries
// do not move, but ends when its own token is erased.
Token *Find(Registry &r, uintptr_t id, Kind kind) {
    auto it = r.tokens.find(id);
    if (it == r.tokens.end() || it->second.kind != kind) return nullptr;
    return &it->second;
}

bool IsLiveInstance(Registry &r, DWORD instance) { return Find(r, instance, Kind::Instance) != nullptr; }

uintptr_t Add(Registry &r, Token token) {
    uintptr_t id = r.next++;
    r.tokens.emplace(id, std::move(token));
    return id;
}

} // namespace

UINT DdeInitialize(DWORD *instance, PFNCALLBACK, DWORD, DWORD) {
    if (!instance) return DMLERR_INVALIDPARAMETER;
    Registry &r = Tokens();
    std::lock_guard guard(r.lock);
    uintptr_t id = Add(r, {Kind::Instance, 0, {}, {}, {}});
    if (id > 0xFFFFFFFFu) return DMLERR_DLL_USAGE;
    // The id is known only once the token is in the table, so its instance field is filled in
    // afterwards.
    r.tokens[id].instance = DWORD(id);
    *instance = DWORD(id);
    return DMLERR_NO_ERROR;
}

BOOL DdeUninitialize(DWORD instance) {
    Registry &r = Tokens();
    std::lock_guard guard(r.lock);
    if (!IsLiveInstance(r, instance)) return FALSE;
    // Frees whatever the client left open: with instance 1, strings 2 and 3 and conversation 4,
    // all four entries go.
    for (auto it = r.tokens.begin(); it != r.tokens.end();)
        it = it->second.instance == instance ? r.tokens.erase(it) : std::next(it);
    r.lastError.erase(instance);
    return TRUE;
}

HSZ DdeCreateStringHandle(DWORD instance, const char *text, int) {
    Registry &r = Tokens();
    std::lock_guard guard(r.lock);
    if (!text || !IsLiveInstance(r, instance)) return nullptr;
    // Each call makes a new handle, even for equal text, so each one is freed separately.
    return reinterpret_cast<HSZ>(Add(r, {Kind::String, instance, text, {}, {}}));
}

BOOL DdeFreeStringHandle(DWORD instance, HSZ text) {
    Registry &r = Tokens();
    std::lock_guard guard(r.lock);
    Token *t = Find(r, reinterpret_cast<uintptr_t>(text), Kind::String);
    if (!t || t->instance != instance) return FALSE;
    r.tokens.erase(reinterpret_cast<uintptr_t>(text));
    return TRUE;
}

HCONV DdeConnect(DWORD instance, HSZ service, HSZ topic, const void *) {
    Registry &r = Tokens();
    std::lock_guard guard(r.lock);
    Token *s = Find(r, reinterpret_cast<uintptr_t>(service), Kind::String);
    Token *t = Find(r, reinterpret_cast<uintptr_t>(topic), Kind::String);
    if (!IsLiveInstance(r, instance) || !s || !t || s->instance != instance || t->instance != instance) {
        // Errors are recorded only for a live instance, since DdeUninitialize is what removes the
        // entry.
        if (IsLiveInstance(r, instance)) r.lastError[instance] = DMLERR_INVALIDPARAMETER;
        return nullptr;
    }
    // Only the presence of a server matters here. The conversation copies the service and topic
    // texts, so the client may free both string handles after connecting.
    for (auto &server : r.servers)
        if (SameText(server.first, s->text)) {
            // A server answers for its service; whether it knows the topic shows in its answers.
            return reinterpret_cast<HCONV>(Add(r, {Kind::Conversation, instance, s->text, t->text, {}}));
        }
    r.lastError[instance] = DMLERR_NO_CONV_ESTABLISHED;
    return nullptr;
}

BOOL DdeDisconnect(HCONV conversation) {
    Registry &r = Tokens();
    std::lock_guard guard(r.lock);
    if (!Find(r, reinterpret_cast<uintptr_t>(conversation), Kind::Conversation)) return FALSE;
    r.tokens.erase(reinterpret_cast<uintptr_t>(conversation));
    return TRUE;
}

HDDEDATA DdeClientTransaction(const uint8_t *, DWORD, HCONV conversation, HSZ item, UINT, UINT type, DWORD,
                              DWORD *result) {
    // Cleared first, so a refused request leaves a defined value.
    if (result) *result = 0;
    // These copies outlive the lock: the server may free the conversation or the item, or change
    // the server list, without disturbing the call in progress.
    DdeServer server;
    DdeRequest request;
    DWORD instance = 0;
    {
        Registry &r = Tokens();
        std::lock_guard guard(r.lock);
        Token *c = Find(r, reinterpret_cast<uintptr_t>(conversation), Kind::Conversation);
        Token *i = Find(r, reinterpret_cast<uintptr_t>(item), Kind::String);
        if (!c || !i || i->instance != c->instance || type != XTYP_REQUEST) return nullptr;
        instance = c->instance;
        request = {c->topic, i->text};
        // The search runs to the end, so of several servers under one service name the last
        // registered answers.
        for (auto &s : r.servers)
            if (SameText(s.first, c->text)) server = s.second;
    }
    // The server runs outside the lock: it may make DDE calls of its own.
    std::vector<uint8_t> answer;
    // The server is empty when it was removed after the conversation was made; the request then
    // fails like one the server declines.
    if (!server || !server(request, answer)) return nullptr;
    Registry &r = Tokens();
    std::lock_guard guard(r.lock);
    // The instance may have been closed while the lock was free. A data token added for it now
    // would be missed by the sweep in DdeUninitialize.
    if (!IsLiveInstance(r, instance)) return nullptr;
    return reinterpret_cast<HDDEDATA>(Add(r, {Kind::Data, instance, {}, {}, std::move(answer)}));
}

DWORD DdeGetData(HDDEDATA data, uint8_t *buffer, DWORD size, DWORD offset) {
    Registry &r = Tokens();
    std::lock_guard guard(r.lock);
    Token *d = Find(r, reinterpret_cast<uintptr_t>(data), Kind::Data);
    if (!d) return 0;
    // A null buffer asks for the whole size, whatever the offset, so a client can allocate before
    // it copies.
    if (!buffer) return DWORD(d->bytes.size());
    if (offset >= d->bytes.size()) return 0;
    // A long answer can be read in pieces: of 10 bytes, offset 8 with size 4 copies 2, and offset
    // 10 returns 0. The token stays until DdeFreeDataHandle or DdeUninitialize.
    DWORD count = std::min<DWORD>(size, DWORD(d->bytes.size() - offset));
    std::copy_n(d->bytes.begin() + offset, count, buffer);
    return count;
}

BOOL DdeFreeDataHandle(HDDEDATA data) {
    Registry &r = Tokens();
    std::lock_guard guard(r.lock);
    if (!Find(r, reinterpret_cast<uintptr_t>(data), Kind::Data)) return FALSE;
    r.tokens.erase(reinterpret_cast<uintptr_t>(data));
    return TRUE;
}

UINT DdeGetLastError(DWORD instance) {
    Registry &r = Tokens();
    std::lock_guard guard(r.lock);
    auto it = r.lastError.find(instance);
    if (it == r.lastError.end()) return DMLERR_NO_ERROR;
    UINT error = it->second;
    // Reading an error clears it, so a second call returns DMLERR_NO_ERROR unless something failed
    // in between.
    r.lastError.erase(it);
    return error;
}

void RegisterDdeServer(const char *service, DdeServer server) {
    if (!service || !server) return;
    Registry &r = Tokens();
    std::lock_guard guard(r.lock);
    r.servers.emplace_back(service, std::move(server));
}

void RemoveDdeServers() {
    Registry &r = Tokens();
    std::lock_guard guard(r.lock);
    // Open conversations keep their tokens, but their requests return null until a server for the
    // service is registered again.
    r.servers.clear();
}
