// DDE: conversations between programs by service, topic and item names. A Linux desktop has no DDE servers,
// so a client finds nobody to talk to unless a server has been registered in this process (tests register
// one to play a browser). Instances, string handles, conversations and data handles are tokens from one
// registry; a token that names nothing is refused.
#pragma once

#include "platform/types.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct HSZ__;
using HSZ = HSZ__ *;
struct HCONV__;
using HCONV = HCONV__ *;
struct HDDEDATA__;
using HDDEDATA = HDDEDATA__ *;
using PFNCALLBACK = HDDEDATA (*)(UINT type, UINT format, HCONV conversation, HSZ topic, HSZ item,
                                 HDDEDATA data, uintptr_t data1, uintptr_t data2);

// The host's values.
constexpr DWORD APPCMD_CLIENTONLY = 0x00000010;
constexpr int CP_WINANSI = 1004;
constexpr UINT XTYP_REQUEST = 0x20B0, XTYP_EXECUTE = 0x4050, XTYP_POKE = 0x4090;
constexpr UINT CF_TEXT = 1;
constexpr UINT DMLERR_NO_ERROR = 0, DMLERR_DLL_USAGE = 0x4004, DMLERR_INVALIDPARAMETER = 0x4006,
               DMLERR_NO_CONV_ESTABLISHED = 0x400A;

UINT DdeInitialize(DWORD *instance, PFNCALLBACK callback, DWORD command, DWORD reserved);
BOOL DdeUninitialize(DWORD instance); // its string handles, conversations and data go with it
HSZ DdeCreateStringHandle(DWORD instance, const char *text, int codePage);
BOOL DdeFreeStringHandle(DWORD instance, HSZ text);
// Null when no registered server offers the service and topic (names compared without case).
HCONV DdeConnect(DWORD instance, HSZ service, HSZ topic, const void *context);
BOOL DdeDisconnect(HCONV conversation);
// XTYP_REQUEST: the server's answer as a new data handle, null when it gave none.
HDDEDATA DdeClientTransaction(const uint8_t *data, DWORD size, HCONV conversation, HSZ item, UINT format,
                              UINT type, DWORD timeout, DWORD *result);
// Copies at most size bytes from offset; the data's whole size when buffer is null.
DWORD DdeGetData(HDDEDATA data, uint8_t *buffer, DWORD size, DWORD offset);
BOOL DdeFreeDataHandle(HDDEDATA data);
UINT DdeGetLastError(DWORD instance);

// A server of this process: for each request on its topic it is handed the topic and the item text, and
// answers with data (true) or without (false).
struct DdeRequest {
    std::string topic;
    std::string item;
};
using DdeServer = std::function<bool(const DdeRequest &request, std::vector<uint8_t> &answer)>;
void RegisterDdeServer(const char *service, DdeServer server);
void RemoveDdeServers();
