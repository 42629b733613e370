// The media manager and the media classes over synthetic movies (tracks and boxes given by name) and over the
// small movies made at build time: every entry point without a manager, track classification, the controller
// rule, empty boxes and empty rectangles, what the stops keep, reuse by path and id, playing to the end on
// the virtual clock, the movie window's clicks, the pointer list and the rectangle helpers.
#include "tests/media/media_fixture.h"

#include <array>

namespace {

// Checks the media manager through its public calls, mostly with a card window, a virtual clock
// and movies whose tracks and size are either made up or read from small files. Tests call Start
// first, except those that need no manager. OpenSynthetic builds an action record, opens a movie
// from it and appends it to the manager's list, which bypasses MediaPlayMovie and its reuse of
// movies. Stops then empty that list, so loops over cases end each round with one. The last tests
// cover the pointer list and the rectangle helpers by themselves.
class MediaManagerTest : public MediaFixture {
protected:
    // A failed assertion leaves only this helper; the calling test runs on.
    void Start() { ASSERT_EQ(CreateMediaManager(card_, ProgramInstance()), 1); }
    // A movie of the synthetic path, opened over the card as the manager opens movies.
    QTMovie *OpenSynthetic(const SyntheticMovie &movie, RECT rect, uint32_t options, uint16_t id = 0) {
        NameSyntheticMovie("C:\\nowhere\\synthetic.mov", movie);
        std::vector<uint8_t> record = MovieRecord("C:\\nowhere\\synthetic.mov", rect, options, 255, id);
        auto *object = new QTMovie(record.data(), uint32_t(record.size()));
        // A movie that fails to open is not yet on the list, so it is deleted here. Once appended
        // it belongs to the manager's list, and the tests never delete it themselves.
        if (!object->Open(GetMediaManager(), 0)) {
            delete object;
            return nullptr;
        }
        GetMediaManager()->movies.AddTail(object);
        return object;
    }
};

// The default size of 64 x 48 matches the rectangle {10, 10, 74, 58} used by the tests: 74 - 10 =
// 64 and 58 - 10 = 48. A size of 0 x 0 makes the empty box.
SyntheticMovie WithTracks(std::vector<uint32_t> types, int width = 64, int height = 48) {
    SyntheticMovie m;
    for (uint32_t t : types) m.tracks.push_back({t, 0, 10});
    m.width = width;
    m.height = height;
    return m;
}

TEST_F(MediaManagerTest, EveryEntryPointAnswersWithoutAManager) {
    // Start is left out on purpose: the calls below must cope with a null manager, and this
    // assertion makes sure no earlier test left one behind.
    ASSERT_EQ(GetMediaManager(), nullptr);
    std::vector<uint8_t> record = MovieRecord(DosPath(Fixture("movie.mov")), {0, 0, 0, 0}, 0);
    MediaTaskAll();
    EXPECT_EQ(MediaAnyPlaying(), 0);
    // Without a manager a movie counts as done, so a caller waiting for it does not wait forever.
    EXPECT_EQ(MediaIsMovieDone(7), 1);
    EXPECT_EQ(MediaAllDone(), 1);
    MediaRedrawMovies(0, 0);
    EXPECT_EQ(MediaPlayMovie(record.data(), uint32_t(record.size()), 1, nullptr, 1), 0);
    MediaMovieCommand(1);
    MediaStopMovies(1, 1);
    EXPECT_EQ(MediaShowMovies(), 16);
    MediaPlaySound(card_, 0, 0, 0, 255, 0);
    MediaStopSounds(1);
    MediaMCINotify(card_);
    EXPECT_EQ(MediaShowPreview(card_, 1, "x", 0, 0), -1);
    MediaClosePreview();
    PlaySoundResource(1, 0, 255);
    EXPECT_EQ(CountLiveMovies(), 0u);
    // None of the calls above may bother the user, not even the refused movie or preview.
    EXPECT_TRUE(alerts_.empty());
}

TEST_F(MediaManagerTest, TracksAreClassified) {
    Start();
    // Each row gives the track types, the number of controller type entries and the state bits
    // expected. Sound or music alone is sound-only; a sprite stays sprite-only beside sound but
    // not beside video; text counts as neither.
    struct Case {
        std::vector<uint32_t> types;
        int ctyp;
        uint32_t state;
    } cases[] = {
        {{kVideoMediaType}, 0, 0},
        {{kVideoMediaType, kSoundMediaType}, 0, 0},
        {{kSoundMediaType}, 0, kStateSoundOnly},
        {{kMusicMediaType}, 0, kStateSoundOnly},
        {{kSpriteMediaType}, 0, kStateSpriteOnly},
        {{kSpriteMediaType, kSoundMediaType}, 0, kStateSpriteOnly},
        {{kVideoMediaType, kSpriteMediaType}, 0, 0},
        {{kTextMediaType}, 0, 0},
        {{kVideoMediaType}, 1, kStateCtyp},
    };
    for (const Case &c : cases) {
        SyntheticMovie m = WithTracks(c.types);
        m.controllerTypeEntries = c.ctyp;
        QTMovie *movie = OpenSynthetic(m, {10, 10, 74, 58}, 0);
        ASSERT_NE(movie, nullptr);
        // The mask leaves out the other state bits, which this test does not judge.
        // kStateClassified is expected in every row, including those where no other bit is set.
        EXPECT_EQ(movie->state & (kStateSoundOnly | kStateSpriteOnly | kStateCtyp | kStateClassified),
                  c.state | kStateClassified)
            << c.types.size() << " tracks, first " << std::hex << c.types[0];
        // The list is emptied so that the next case starts without this movie, whose path and id
        // are the same.
        MediaStopMovies(0, 1);
    }
}

TEST_F(MediaManagerTest, ControllerRuleFollowsTheControllerTypeData) {
    Start();
    struct Case {
        int ctyp;
        uint32_t options;
        bool controller;
    } cases[] = {
        {0, 0, false},
        {0, kOptionShowController, true},
        {0, kOptionControllerForCtyp, false},
        {1, kOptionShowController, false}, // a 'ctyp' movie listens only to option 0x200
        {1, kOptionControllerForCtyp, true},
        {1, kOptionShowController | kOptionControllerForCtyp, true},
    };
    for (const Case &c : cases) {
        SyntheticMovie m = WithTracks({kVideoMediaType});
        m.controllerTypeEntries = c.ctyp;
        QTMovie *movie = OpenSynthetic(m, {10, 10, 74, 58}, c.options);
        ASSERT_NE(movie, nullptr);
        EXPECT_EQ(movie->HasController(), c.controller) << c.ctyp << " " << c.options;
        // The controller exists even when its bar is hidden, so visibility is asked of it in both
        // cases.
        EXPECT_EQ(MCGetVisible(movie->controller), c.controller);
        RECT window{};
        GetClientRect(movie->movieWindow->window, &window);
        // The bar adds to the window's height below the picture: 48 without it, 48 +
        // kControllerBarHeight with it.
        EXPECT_EQ(window.bottom, 48 + (c.controller ? kControllerBarHeight : 0));
        MediaStopMovies(0, 1);
    }
}

TEST_F(MediaManagerTest, AnEmptyBoxIsToldAndPlaysAsSoundAtTheCentre) {
    Start();
    // Both the movie's box and the record's rectangle are empty, so neither gives a size.
    QTMovie *movie = OpenSynthetic(WithTracks({kVideoMediaType}, 0, 0), {0, 0, 0, 0}, 0);
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(AlertsWith("doesn't contain any pictures"), 1);
    EXPECT_TRUE(movie->state & kStateSoundOnly);
    // The substitute rectangle is 200 wide and has no height: left is (512 - 200) / 2 = 156, top
    // and bottom are both 384 / 2 = 192.
    EXPECT_EQ(movie->rect.left, (512 - 200) / 2);
    EXPECT_EQ(movie->rect.top, 384 / 2);
    EXPECT_EQ(movie->rect.right - movie->rect.left, 200);
    EXPECT_EQ(movie->rect.bottom, movie->rect.top);
}

TEST_F(MediaManagerTest, AnEmptyRectangleIsFilledBeforeTheWindowIsSized) {
    Start();
    std::vector<uint8_t> record =
        MovieRecord(DosPath(Fixture("movie.mov")), {0, 0, 0, 0}, kOptionShowController);
    // The last argument 0 opens the movie without starting it; 1 also plays it.
    ASSERT_EQ(MediaPlayMovie(record.data(), uint32_t(record.size()), 3, nullptr, 0), 1);
    auto *movie = static_cast<QTMovie *>(GetManagedMovie(0));
    // The movie's own size of 32 x 24 is centred in the card, giving {240, 180, 272, 204}. The bar
    // does not take part in the centring; it only lengthens the window below the picture.
    RECT expected{(512 - 32) / 2, (384 - 24) / 2, (512 - 32) / 2 + 32, (384 - 24) / 2 + 24};
    EXPECT_TRUE(EqualRect(&movie->rect, &expected));
    RECT window{};
    GetWindowRect(movie->movieWindow->window, &window);
    // GetWindowRect answers in screen coordinates, so the card's client origin is subtracted
    // before comparing with the card-based rectangle.
    POINT origin{0, 0};
    ClientToScreen(card_, &origin);
    EXPECT_EQ(window.left - origin.x, expected.left);
    EXPECT_EQ(window.top - origin.y, expected.top);
    EXPECT_EQ(window.right - window.left, 32);
    EXPECT_EQ(window.bottom - window.top, 24 + kControllerBarHeight);
}

TEST_F(MediaManagerTest, StopsKeepWhatTheirFlagsKeep) {
    Start();
    // The three differ in what decides their fate: a kept movie with pictures, a kept sound-only
    // one and a sound-only one without the keep option. The ids 1 to 3 let MediaIsMovieDone tell
    // them apart.
    QTMovie *video = OpenSynthetic(WithTracks({kVideoMediaType}), {0, 0, 64, 48}, kOptionKeep, 1);
    QTMovie *keptSound = OpenSynthetic(WithTracks({kSoundMediaType}), {0, 0, 64, 48}, kOptionKeep, 2);
    QTMovie *sound = OpenSynthetic(WithTracks({kSoundMediaType}), {0, 0, 64, 48}, 0, 3);
    ASSERT_TRUE(video && keptSound && sound);
    for (QTMovie *m : {video, keptSound, sound}) m->Play();
    EXPECT_EQ(MediaAnyPlaying(), 1);   // sound-only movies count as playing sounds
    EXPECT_EQ(MediaIsMovieDone(1), 1); // kept: done for waiting
    EXPECT_EQ(MediaIsMovieDone(3), 0);
    EXPECT_EQ(MediaIsMovieDone(99), 1); // not listed

    // The keep option does not save the video here, since it has pictures. The pointers video and
    // sound are not used after this call, as their movies have left the list.
    MediaStopMovies(0, 0); // only the kept sound-only movie that still plays survives
    ASSERT_EQ(CountManagedMovies(), 1u);
    EXPECT_EQ(GetManagedMovie(0), keptSound);
    // Argument 0 respects the keep option, while 1 stops kept sounds as well.
    MediaStopSounds(0); // kept
    EXPECT_EQ(CountManagedMovies(), 1u);
    MediaStopSounds(1);
    EXPECT_EQ(CountManagedMovies(), 0u);

    // A kept sound-only movie that has played out goes with the next stop.
    keptSound = OpenSynthetic(WithTracks({kSoundMediaType}), {0, 0, 64, 48}, kOptionKeep, 2);
    keptSound->Play();
    // The clock is moved past the movie's end, so the keep option no longer protects it at the
    // following stop.
    AdvanceVirtualClock(2000);
    MediaStopMovies(0, 0);
    EXPECT_EQ(CountManagedMovies(), 0u);
}

TEST_F(MediaManagerTest, TheSameActionReusesItsMovieAndPlaysItFromTheStart) {
    Start();
    std::vector<uint8_t> record = MovieRecord(DosPath(Fixture("movie.mov")), {10, 10, 42, 34}, 0);
    // The third argument is the id the movie is played under. Together with the path it decides
    // whether an existing object is reused.
    ASSERT_EQ(MediaPlayMovie(record.data(), uint32_t(record.size()), 5, nullptr, 1), 1);
    MediaObject *first = GetManagedMovie(0);
    AdvanceVirtualClock(400);
    ASSERT_EQ(MediaPlayMovie(record.data(), uint32_t(record.size()), 5, nullptr, 1), 1);
    EXPECT_EQ(CountManagedMovies(), 1u);
    // Comparing the pointers shows that the same object was kept, not an equal one opened in its
    // place.
    EXPECT_EQ(GetManagedMovie(0), first);
    EXPECT_LT(GetMovieTime(static_cast<QTMovie *>(first)->movie), 30); // from the start again
    // The record is unchanged and only the id differs, which is enough to get a second object.
    ASSERT_EQ(MediaPlayMovie(record.data(), uint32_t(record.size()), 6, nullptr, 1), 1); // another object
    EXPECT_EQ(CountManagedMovies(), 2u);

    std::vector<uint8_t> missing = MovieRecord("C:\\nowhere\\gone.mov", {0, 0, 10, 10}, 0);
    // A file that cannot be found gives 0 and must not leave a half-opened object on the list, so
    // the count stays at 2.
    EXPECT_EQ(MediaPlayMovie(missing.data(), uint32_t(missing.size()), 7, nullptr, 1), 0);
    EXPECT_EQ(CountManagedMovies(), 2u);
}

TEST_F(MediaManagerTest, MovieCommandsActOnTheFirstQuickTimeMovieOnly) {
    Start();
    MediaMovieCommand(1); // an empty list: nothing
    std::vector<uint8_t> mpeg = MovieRecord(DosPath(Fixture("movie.mpg")), {0, 0, 32, 32}, 0);
    // The MPEG movie is opened first to hold index 0, the only place the movie commands look.
    ASSERT_EQ(MediaPlayMovie(mpeg.data(), uint32_t(mpeg.size()), 1, nullptr, 0), 1);
    EXPECT_TRUE(GetManagedMovie(0)->IsMCI()); // MPEG plays through MCI
    std::vector<uint8_t> mov = MovieRecord(DosPath(Fixture("movie.mov")), {40, 40, 72, 64}, 0);
    ASSERT_EQ(MediaPlayMovie(mov.data(), uint32_t(mov.size()), 2, nullptr, 0), 1);
    auto *quicktime = static_cast<QTMovie *>(GetManagedMovie(1));
    MediaMovieCommand(1); // the first movie is an MCI movie: nothing
    EXPECT_EQ(GetMovieRate(quicktime->movie), 0);
    // Both movies are removed so that the QuickTime movie can be opened again as the first. The
    // old pointer is no longer valid for the checks and is fetched anew below.
    MediaStopMovies(0, 1);
    ASSERT_EQ(MediaPlayMovie(mov.data(), uint32_t(mov.size()), 2, nullptr, 0), 1);
    quicktime = static_cast<QTMovie *>(GetManagedMovie(0));
    // Command 3 moves the stopped movie to time 60, command 1 sets it running and command 5 stops
    // it near the start again.
    MediaMovieCommand(3);
    EXPECT_EQ(GetMovieTime(quicktime->movie), 60);
    MediaMovieCommand(1);
    EXPECT_NE(GetMovieRate(quicktime->movie), 0);
    MediaMovieCommand(5);
    EXPECT_EQ(GetMovieRate(quicktime->movie), 0);
    EXPECT_LE(GetMovieTime(quicktime->movie), 2); // the virtual clock's own steps while it stopped
}

TEST_F(MediaManagerTest, AMoviePlaysToItsEndAndHidesWithOptionEight) {
    Start();
    std::vector<uint8_t> record =
        MovieRecord(DosPath(Fixture("movie.mov")), {20, 20, 52, 44}, kOptionHideWhenDone);
    ASSERT_EQ(MediaPlayMovie(record.data(), uint32_t(record.size()), 4, nullptr, 1), 1);
    auto *movie = static_cast<QTMovie *>(GetManagedMovie(0));
    EXPECT_TRUE(IsWindowVisible(movie->movieWindow->window));
    EXPECT_EQ(MediaAllDone(), 0);
    // The clock passes the movie's end without real waiting; the task call then gives the manager
    // its turn before the state is checked.
    AdvanceVirtualClock(1200);
    MediaTaskAll();
    EXPECT_EQ(MediaIsMovieDone(4), 1);
    EXPECT_TRUE(movie->state & kStateDone);
    // The movie stays on the list with its window hidden, which is why it can be played again
    // below.
    EXPECT_FALSE(IsWindowVisible(movie->movieWindow->window));
    EXPECT_EQ(MediaAllDone(), 1);
    movie->Play(); // playing again shows it
    EXPECT_TRUE(IsWindowVisible(movie->movieWindow->window));
    EXPECT_FALSE(movie->state & kStateDone);
}

TEST_F(MediaManagerTest, TheMovieWindowCopesWithoutItsObjectAndHandsCoveredClicksToTheCard) {
    Start();
    RegisterQTWindowClass(ProgramInstance());
    // This window has the movie window's class but no QTMovie behind it, as its procedure may meet
    // messages without an object.
    HWND bare =
        CreateWindowEx(0, kQTWindowClass, "", WS_CHILD, 0, 0, 10, 10, card_, nullptr, nullptr, nullptr);
    ASSERT_NE(bare, nullptr);
    for (UINT message : {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_TIMER, WM_PAINT, WM_KEYDOWN})
        EXPECT_EQ(SendMessage(bare, message, 0, MAKELPARAM(2, 2)), 0) << message;
    // Answering 1 says that the background is dealt with, so the system does not erase it.
    EXPECT_EQ(SendMessage(bare, WM_ERASEBKGND, 0, 0), 1);
    DestroyWindow(bare);

    std::vector<uint8_t> record = MovieRecord(DosPath(Fixture("movie.mov")), {100, 50, 132, 74}, 0);
    ASSERT_EQ(MediaPlayMovie(record.data(), uint32_t(record.size()), 1, nullptr, 0), 1);
    auto *movie = static_cast<QTMovie *>(GetManagedMovie(0));
    // A card item covers the movie's left half: the clip is the right half.
    movie->clip = CreateRectRgn(16, 0, 32, 24);
    // Earlier mouse messages are dropped so that entry 0 is surely the click sent next.
    cardMessages_.clear();
    SendMessage(movie->movieWindow->window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 6));
    ASSERT_EQ(cardMessages_.size(), 1u);
    EXPECT_EQ(cardMessages_[0].first, UINT(WM_LBUTTONDOWN));
    // The movie's corner lies at (100, 50) in the card, so (4, 6) becomes (104, 56).
    EXPECT_EQ(GET_X_LPARAM(cardMessages_[0].second), 104); // in the card's coordinates
    EXPECT_EQ(GET_Y_LPARAM(cardMessages_[0].second), 56);
}

TEST(PtrList, TheLastRemovalFreesEveryBlock) {
    PtrList list(10);
    int values[25];
    std::vector<PtrNode *> nodes;
    // AddTail returns the node, which Remove needs later; the list stores the pointer to the
    // value, not the value itself.
    for (int &v : values) nodes.push_back(list.AddTail(&v));
    EXPECT_EQ(list.Count(), 25u);
    EXPECT_EQ(list.BlockCount(), 3u); // blocks of ten
    // The first and last nodes go first, to exercise both ends of the chain before the ones
    // between.
    list.Remove(nodes[0]);
    list.Remove(nodes[24]);
    EXPECT_EQ(list.Head()->data, &values[1]);
    for (size_t i = 1; i < 24; i++) list.Remove(nodes[i]);
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(list.BlockCount(), 0u);
    EXPECT_EQ(list.Head(), nullptr);
    // An emptied list must still be usable: the next addition allocates a block again.
    list.AddTail(&values[0]);
    EXPECT_EQ(list.BlockCount(), 1u);
}

TEST_F(MediaManagerTest, RectangleHelpers) {
    HWND window = card_; // 512 x 384
    RECT r{5, 5, 105, 55};
    // The size of 100 x 50 is kept and only the position changes: (512 - 100) / 2 = 206 and (384 -
    // 50) / 2 = 167.
    CentreRectInWindow(&r, window);
    EXPECT_TRUE(EqualRect(&r, std::array<RECT, 1>{RECT{206, 167, 306, 217}}.data()));
    // Rectangles too large are scaled in proportion: 1024 x 384 becomes 512 x 192 with its top at
    // (384 - 192) / 2 = 96. In mode 1 the band is 364 - 16 = 348 high, so a height of 50 starts at
    // 16 + (348 - 50) / 2 = 165.
    struct Fit {
        RECT in;
        int mode;
        RECT out;
    } fits[] = {
        {{0, 0, 100, 50}, 0, {206, 167, 306, 217}}, // fits: kept, centred
        {{0, 0, 1024, 384}, 0, {0, 96, 512, 288}},  // halved to fit the width
        {{0, 0, 0, 1000}, 0, {256, 0, 256, 384}},   // width 0: divisor 1
        {{0, 0, 100, 50}, 1, {206, 165, 306, 215}}, // the band of mode 1: 16..364
    };
    for (const Fit &f : fits) {
        RECT in = f.in;
        FitRectInWindow(&in, window, f.mode);
        EXPECT_TRUE(EqualRect(&in, &f.out))
            << in.left << "," << in.top << "," << in.right << "," << in.bottom;
    }
    RECT bottom{30, 10, 90, 40};
    MoveRectToWindowBottom(&bottom, window);
    // The height of 30 is kept, so the top becomes 384 - 30 = 354; the left edge goes to 0 while
    // the right stays at 90.
    EXPECT_TRUE(EqualRect(&bottom, std::array<RECT, 1>{RECT{0, 354, 90, 384}}.data()));
    // The corner moves to the origin, leaving the width 30 - 10 = 20 as right and the height 60 -
    // 20 = 40 as bottom.
    MacRect mac = RectToMacRectAtOrigin({10, 20, 30, 60});
    EXPECT_EQ(mac.top, 0);
    EXPECT_EQ(mac.right, 20);
    EXPECT_EQ(mac.bottom, 40);
    // The y value fills the high 16 bits and x the low ones: -1 becomes 0xFFFF and 3 becomes
    // 0x0003.
    EXPECT_EQ(PackPoint({3, -1}), 0xFFFF0003u);
    EXPECT_TRUE(IsRectAllZero({0, 0, 0, 0}));
    EXPECT_FALSE(IsRectAllZero({0, 0, 0, 1}));
    // A wrapper without a window must answer with empty values. Show and Resize return nothing to
    // compare; they only have to come back.
    WindowWrapper none;
    RECT empty = none.ClientRect();
    EXPECT_TRUE(IsRectAllZero(empty));
    EXPECT_EQ(none.GetDC(), nullptr);
    EXPECT_EQ(none.GetLong(GWL_STYLE), 0);
    none.Show(SW_SHOW);
    none.Resize(10, 10);
}

} // namespace
