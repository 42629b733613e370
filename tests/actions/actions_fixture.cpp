// The recording hooks of the actions tests.
#include "tests/actions/actions_fixture.h"

#include "stack/model.h"
#include "stack/stack_format.h"

#include <cstring>

// All the recording hooks write to one recorder held in a function-local static, because lambdas
// without captures have nowhere else to keep state. A test sets the answers and callbacks it needs
// here, runs the code, then reads the calls in order. Assigning a fresh HookRecorder resets the
// contents while references to the object stay valid.
HookRecorder &Recorder() {
    static HookRecorder recorder;
    return recorder;
}

namespace {
void Note(const std::string &call) { Recorder().calls.push_back(call); }
} // namespace

void InstallRecordingHooks() {
    ActionHooks &h = GetActionHooks();
    h.playSoundFile = [](int, uint16_t, uint16_t) { Note("sound"); };
    h.playStackSound = [](uint16_t id, uint16_t, uint16_t) { Note("stack sound " + std::to_string(id)); };
    h.playMovie = [](const uint8_t *, uint32_t, uint16_t) {
        Note("movie");
        return Recorder().movieStarts;
    };
    // With movieDoneAfter at 2 the answers are false, false, then true from there on.
    h.isMovieDone = [](uint16_t) {
        if (Recorder().movieDoneAfter > 0) {
            Recorder().movieDoneAfter--;
            return false;
        }
        return true;
    };
    h.runLaserdisc = [](const uint8_t *, uint32_t) { Note("laserdisc"); };
    h.callZepAction = [](uint16_t id, uint16_t, MemRef, uint32_t) {
        Note("plugin " + std::to_string(id));
        // The call is noted before the callback runs, so whatever the callback sets off comes
        // later in the list.
        if (Recorder().onPlugin) Recorder().onPlugin();
    };
    h.sendZepMessage = [](uint16_t message) {
        if (message == 9 && Recorder().onLeaveMessage) Recorder().onLeaveMessage();
    };
    // The arrive actions of ArriveEverywhere open "card <id>": the arrival is noted by that name.
    h.openUrl = [](const char *url) {
        Note(std::strncmp(url, "card ", 5) == 0 ? std::string(url) : "url");
        Recorder().lastUrl = url;
    };
    h.launch = [](uint16_t) { Note("launch"); };
    h.startFrameAnimation = [](MemRef header, const ShortRect &, uint16_t, MemRef, uint32_t) {
        Note("animation");
        // The hook takes over the header and must free it, since it starts nothing that would.
        DisposeMemRef(header);
        return true;
    };
    h.startSprites = [](MemRef data, uint16_t, const ShortRect &) {
        Note("sprites");
        DisposeMemRef(data);
        return true;
    };
    h.runItemScript = [](MemRef, const ShortRect &, uint16_t) -> int16_t {
        Note("script");
        if (Recorder().onScript) Recorder().onScript();
        return 7;
    };
    h.recordTestAnswer = [](const char *answer, uint16_t mode) {
        Note("answer " + std::string(answer) + " " + std::to_string(mode));
    };
}

void ArriveEverywhere(StackBuilder &builder) {
    // Card positions count from 1. Each card needs its own resource because the text carries that
    // card's id.
    for (uint16_t position = 1; position <= CountCards(); position++) {
        uint16_t id = GetCardId(GetCardHandle(position));
        std::string text = "card " + std::to_string(id);
        BuilderEntry url;
        url.kind = 61;
        url.data.assign(text.begin(), text.end());
        BuilderButton block;
        block.actionFlags = 0x0040;
        block.entries = {url};
        builder.SetCardField(id, kCardArriveActionOffset, builder.AddActionResource(0, block));
    }
}
