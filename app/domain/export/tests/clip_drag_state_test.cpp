// The clip drag's request and reply, the shared record, and the throttled page
// callbacks under a clock of the test.
#include "domain_export/clip_drag_state.h"

#include <gtest/gtest.h>

#include <thread>

#include "domain_export/drag_pushers.h"

namespace orvane::domain::export_files {
namespace {

using json::Json;
using namespace std::chrono_literals;

// A parse failure is recorded with its text and yields a default Json, so the caller goes on
// without dereferencing an empty result.
Json parsed(std::string_view text) {
  auto v = json::parse_strict(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : Json();
}

// All four spellings must read alike: speed 2 or 2.0, image absent or null, dawSend absent or
// false. The positional form takes five elements, with dawSend as an optional sixth.
TEST(ClipDragRequest, ObjectAndPositionalFormsAgree) {
  const char* forms[] = {
      R"({"path":"/s/a.wav","startFrame":10,"endFrame":20,"speed":2})",
      R"({"path":"/s/a.wav","startFrame":10,"endFrame":20,"speed":2.0,"image":null,"dawSend":false})",
      R"(["/s/a.wav",10,20,2,null])",
      R"(["/s/a.wav",10,20,2,null,false])",
  };
  for (const char* text : forms) {
    SCOPED_TRACE(text);
    auto req = read_clip_drag_request(parsed(text));
    // ASSERT leaves the whole test, not just this pass of the loop, so req is never dereferenced
    // when empty and later forms go unchecked after a failure.
    ASSERT_TRUE(req) << req.error();
    EXPECT_EQ(req->path, "/s/a.wav");
    EXPECT_EQ(req->start_frame, 10u);
    EXPECT_EQ(req->end_frame, 20u);
    EXPECT_EQ(req->speed, 2.0);
    EXPECT_FALSE(req->image);
    EXPECT_FALSE(req->daw_send);
  }
  // False is also what an absent dawSend reads as, so only a true in sixth place proves that the
  // element is really read.
  auto armed = read_clip_drag_request(parsed(R"(["/a",0,1,0.5,null,true])"));
  ASSERT_TRUE(armed) << armed.error();
  EXPECT_TRUE(armed->daw_send);
}

TEST(ClipDragRequest, ImageIsReadWhole) {
  // Adjacent raw literals join into one JSON text. A 2 x 1 image at four bytes per pixel needs the
  // 8 rgba bytes given here.
  auto req = read_clip_drag_request(parsed(
      R"({"path":"/a","startFrame":0,"endFrame":1,"speed":1,"image":{"width":2,"height":1,)"
      R"("rgba":[1,2,3,4,5,6,7,255],"offsetX":-3,"offsetY":4,"gauge":{"track":[0,0,0,255],"fill":[9,8,7,6]}}})"));
  ASSERT_TRUE(req) << req.error();
  ASSERT_TRUE(req->image);
  EXPECT_EQ(req->image->width, 2u);
  EXPECT_EQ(req->image->rgba.size(), 8u);
  EXPECT_EQ(req->image->offset_x, -3);
  ASSERT_TRUE(req->image->gauge);
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(req->image->gauge->fill, (std::array<std::uint8_t, 4>{9, 8, 7, 6}));
  // The gauge colours may come as a pair, track first.
  auto paired = read_clip_drag_request(parsed(
      R"({"path":"/a","startFrame":0,"endFrame":1,"speed":1,"image":{"width":2,"height":1,)"
      R"("rgba":[1,2,3,4,5,6,7,255],"offsetX":0,"offsetY":0,"gauge":[[0,0,0,255],[9,8,7,6]]}})"));
  ASSERT_TRUE(paired) << paired.error();
  ASSERT_TRUE(paired->image->gauge);
  EXPECT_EQ(paired->image->gauge->track, (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
  EXPECT_EQ(paired->image->gauge->fill, (std::array<std::uint8_t, 4>{9, 8, 7, 6}));
}

// Each case pairs a text with a fragment of the expected error. Errors inside nested objects carry
// the outer field first, as in image, then rgba, for the byte value 256. Several images declare 1
// x 1 with an empty rgba, yet the expected error names offsetX or gauge, so a size mismatch must
// not be reported ahead of those.
TEST(ClipDragRequest, MalformedRequestsNameTheField) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"startFrame":0,"endFrame":1,"speed":1})", "missing field `path`"},
      {R"({"path":"/a","startFrame":-1,"endFrame":1,"speed":1})", "`startFrame`"},
      {R"({"path":"/a","startFrame":0.5,"endFrame":1,"speed":1})", "`startFrame`"},
      {R"({"path":"/a","startFrame":0,"endFrame":1})", "missing field `speed`"},
      {R"({"path":"/a","startFrame":0,"endFrame":1,"speed":"1"})", "`speed`"},
      {R"({"path":"/a","startFrame":0,"endFrame":1,"speed":1,"dawSend":1})", "`dawSend`"},
      {R"(["/a",0,1,1])", "invalid length 4"},
      {R"(["/a",0,1,1,null,false,7])", "invalid length 7"},
      {R"("/a")", "invalid type"},
      {R"({"path":"/a","startFrame":0,"endFrame":1,"speed":1,"image":{"width":1,"height":1,"rgba":[256],"offsetX":0,"offsetY":0}})",
       "`image`: `rgba`"},
      {R"({"path":"/a","startFrame":0,"endFrame":1,"speed":1,"image":{"width":1,"height":1,"rgba":[],"offsetY":0}})",
       "missing field `offsetX`"},
      {R"({"path":"/a","startFrame":0,"endFrame":1,"speed":1,"image":{"width":1,"height":1,"rgba":[],"offsetX":0,"offsetY":0,"gauge":{"track":[1,2,3],"fill":[1,2,3,4]}}})",
       "`gauge`: `track`: invalid length 3, expected an array of length 4"},
      {R"({"path":"/a","startFrame":0,"endFrame":1,"speed":1,"image":{"width":1,"height":1,"rgba":[],"offsetX":0,"offsetY":0,"gauge":[[1,2,3,4]]}})",
       "`gauge`: invalid length 1, expected struct GaugeColorsDto with 2 elements"},
      {R"({"path":"/a","startFrame":0,"endFrame":1,"speed":1,"image":{"width":1,"height":1,"rgba":[],"offsetX":0,"offsetY":0,"gauge":[[1,2,3,4],7]}})",
       "`gauge`: `fill`: expected an array of length 4"},
  };
  for (const auto& [text, reason] : cases) {
    SCOPED_TRACE(text);
    auto req = read_clip_drag_request(parsed(text));
    // Stops before error() is read on a result that holds a request.
    ASSERT_FALSE(req);
    EXPECT_NE(req.error().find(reason), std::string::npos) << req.error();
  }
}

TEST(ClipDragOutcome, MembersInOrderAndClipPathOnlyWhenKnown) {
  // Comparing the dumped text fixes member order as well as values. An unset error or dawDrop is
  // written as null.
  EXPECT_EQ(clip_drag_outcome_json({}).dump(),
            R"({"error":null,"notReady":false,"dragged":false,"dawDrop":null})");
  ClipDragOutcome out;
  out.error = "書き出せません";
  out.dragged = true;
  // With no clip path the clipPath key is left out altogether, unlike the null used for the outer
  // members.
  out.daw_drop = DawDrop{"arm-1", {"a.wav"}, std::nullopt};
  EXPECT_EQ(
      clip_drag_outcome_json(out).dump(),
      R"({"error":"書き出せません","notReady":false,"dragged":true,"dawDrop":{"arm":"arm-1","files":["a.wav"]}})");
  out.daw_drop->clip_path = "/c/x.wav";
  EXPECT_EQ(clip_drag_outcome_json(out)["dawDrop"].dump(),
            R"({"arm":"arm-1","files":["a.wav"],"clipPath":"/c/x.wav"})");
}

TEST(ClipDragState, GenerationLeavesPendingOnceAndWakesWaiters) {
  ClipDragState state;
  EXPECT_TRUE(state.pending());
  // Pending is not an end, so finishing with it is refused and the state stays open for the real
  // finish below.
  EXPECT_FALSE(state.finish({ClipGenState::Kind::Pending, {}}));
  // Progress is capped at 9999 while generation is pending, so a reported 12345 cannot pass for
  // completion.
  state.set_progress(12345);
  EXPECT_EQ(state.progress(), 9999u);
  EXPECT_EQ(state.shown_progress(), 9999u);

  // The counter is read before the thread starts. If finish() runs before the waiter gets to wait,
  // the counter already differs from seen and the wait returns, so no wake-up is lost.
  const std::uint32_t seen = state.notify_seq();
  std::uint32_t woke_with = seen;
  std::thread waiter([&] { woke_with = state.wait_notify(seen, 10s); });
  EXPECT_TRUE(state.finish({ClipGenState::Kind::Failed, "壊れています"}));
  // The join must come before woke_with is read, since the other thread writes it.
  waiter.join();
  EXPECT_EQ(woke_with, seen + 1);
  // Shown progress jumps to done on any end, here a failure, although the last reported value was
  // 9999.
  EXPECT_EQ(state.shown_progress(), ClipDragState::kProgressDone);

  // Never back, never to another end.
  EXPECT_FALSE(state.finish({ClipGenState::Kind::Ready, {}}));
  EXPECT_EQ(state.generation().kind, ClipGenState::Kind::Failed);
  EXPECT_EQ(state.generation().message, "壊れています");
  // The refused finish leaves the counter alone too, so waiters are not woken for nothing.
  EXPECT_EQ(state.notify_seq(), seen + 1);
  // A waiter that comes late returns at once with the counter.
  EXPECT_EQ(state.wait_notify(seen, 10s), seen + 1);
}

TEST(ClipDragState, NotesPathsAndCancelAreShared) {
  ClipDragState state;
  EXPECT_FALSE(state.paths());
  EXPECT_FALSE(state.notes().drop_target);
  // The callback edits the shared record in place. Fields it does not touch keep their values,
  // which the cleanup_started check below confirms.
  state.update_notes([](DropNotes& n) {
    n.drop_target = DropTarget{true, false};
    n.path_served = true;
  });
  state.set_paths({"/c/a.wav", "/c/a.wav.part"});
  const DropNotes notes = state.notes();
  ASSERT_TRUE(notes.drop_target);
  EXPECT_TRUE(notes.drop_target->over_self);
  EXPECT_TRUE(notes.path_served);
  EXPECT_FALSE(notes.cleanup_started);
  EXPECT_EQ(state.paths()->part_path, "/c/a.wav.part");
  EXPECT_FALSE(state.cancelled());
  state.cancel();
  // The flag handed out by cancel_flag() must show what cancel() set, so code holding only the
  // flag sees the cancellation.
  EXPECT_TRUE(state.cancel_flag().load());
}

// Records the scripts a pusher evaluates. The returned callable captures this, so the Page must
// outlive the pusher and stay where it is.
struct Page {
  EvalScript eval() {
    return [this](const std::string& script) -> Result<void, std::string> {
      // Recorded before the failure check, so an attempt that fails still shows up in scripts.
      scripts.push_back(script);
      if (fail) return unexpected(std::string("no page"));
      return {};
    };
  }
  std::vector<std::string> scripts;
  bool fail = false;
};

// Progress counts in ten-thousandths: 100 is sent as 0.01 and 9999 as 0.9999. Intervals run from
// the last push that was sent, so after the one at 33 ms an unchanged value may repeat at 183 ms.
// The value 10000 skips the wait, going out 1 ms after 9999, and closes the pusher even to lower
// values.
TEST(DragPushers, ProgressIsThrottledAndEndsWithOneExactly) {
  Page page;
  ProgressPusher pusher(page.eval());
  const auto t0 = DragClock::time_point{} + 1h;
  EXPECT_TRUE(pusher.push(100, t0));           // the first at once
  EXPECT_FALSE(pusher.push(200, t0 + 32ms));   // changed, too soon
  EXPECT_TRUE(pusher.push(200, t0 + 33ms));    // changed, 33 ms
  EXPECT_FALSE(pusher.push(200, t0 + 182ms));  // unchanged, under 150 ms
  EXPECT_TRUE(pusher.push(200, t0 + 183ms));   // unchanged, 150 ms
  EXPECT_TRUE(pusher.push(9999, t0 + 216ms));
  EXPECT_TRUE(pusher.push(10000, t0 + 217ms));  // the end at once
  EXPECT_FALSE(pusher.push(10000, t0 + 10s));   // and never again
  EXPECT_FALSE(pusher.push(5000, t0 + 20s));
  EXPECT_EQ(page.scripts,
            (std::vector<std::string>{
                "window.__orvaneClipDragProgress&&window.__orvaneClipDragProgress(0.01)",
                "window.__orvaneClipDragProgress&&window.__orvaneClipDragProgress(0.02)",
                "window.__orvaneClipDragProgress&&window.__orvaneClipDragProgress(0.02)",
                "window.__orvaneClipDragProgress&&window.__orvaneClipDragProgress(0.9999)",
                "window.__orvaneClipDragProgress&&window.__orvaneClipDragProgress(1)",
            }));
}

TEST(DragPushers, PlaybackIsAskedWithABoundAndSentOnRealChange) {
  Page page;
  // The query lambda captures this by reference, so each assignment below changes the next answer.
  std::optional<PlaybackReport> engine = PlaybackReport{1.0, true};
  std::vector<std::chrono::milliseconds> bounds;
  PlaybackPusher pusher(
      "__orvaneDragPlayback",
      [&](std::chrono::milliseconds bound) {
        bounds.push_back(bound);
        return engine;
      },
      page.eval());
  const auto t0 = DragClock::time_point{} + 1h;
  EXPECT_TRUE(pusher.tick(t0));
  EXPECT_FALSE(pusher.tick(t0 + 15ms));  // not asked within 16 ms
  engine = PlaybackReport{1.011, true};
  // The engine was asked but nothing was sent, so the baseline stays at 1.0. That is why 1.012
  // counts as 12 ms next, not as 1 ms from 1.011.
  EXPECT_FALSE(pusher.tick(t0 + 16ms));  // moved 11 ms
  engine = PlaybackReport{1.012, true};
  EXPECT_TRUE(pusher.tick(t0 + 32ms));  // moved 12 ms
  engine = PlaybackReport{1.012, false};
  EXPECT_TRUE(pusher.tick(t0 + 48ms));  // playing changed
  engine = std::nullopt;                // the engine did not answer in time
  EXPECT_FALSE(pusher.tick(t0 + 64ms));
  // The expected vector takes its length from bounds, so this line checks only the 50 ms values.
  // The count follows: asked at 0, 16, 32, 48 and 64 ms, but not at 15.
  EXPECT_EQ(bounds, std::vector<std::chrono::milliseconds>(bounds.size(), 50ms));
  EXPECT_EQ(bounds.size(), 5u);
  page.fail = true;  // evaluation errors change nothing
  engine = PlaybackReport{5.0, false};
  // True means a script was sent for evaluation, not that the page accepted it.
  EXPECT_TRUE(pusher.tick(t0 + 80ms));
  EXPECT_EQ(page.scripts,
            (std::vector<std::string>{
                "window.__orvaneDragPlayback&&window.__orvaneDragPlayback(1,true)",
                "window.__orvaneDragPlayback&&window.__orvaneDragPlayback(1.012,true)",
                "window.__orvaneDragPlayback&&window.__orvaneDragPlayback(1.012,false)",
                "window.__orvaneDragPlayback&&window.__orvaneDragPlayback(5,false)",
            }));
}

// Distance is the sum of both axes, measured from the last position sent. From (100,100),
// (102,102) is 2 + 2 = 4 and goes out, though the straight line is under 3. From there (100,101)
// is 2 + 1 = 3 and is held back.
TEST(DragPushers, PositionRepeatsOnlyAfterMoreThanThreePixels) {
  Page page;
  PositionPusher pusher(page.eval());
  EXPECT_TRUE(pusher.moved_to(100, 100));
  EXPECT_FALSE(pusher.moved_to(102, 101));  // 3 px
  EXPECT_TRUE(pusher.moved_to(102, 102));   // 4 px
  EXPECT_FALSE(pusher.moved_to(100, 101));
  EXPECT_EQ(page.scripts, (std::vector<std::string>{
                              "window.__orvaneDragOver&&window.__orvaneDragOver(100,100)",
                              "window.__orvaneDragOver&&window.__orvaneDragOver(102,102)",
                          }));
  // The constant scripts must match what page_call builds for the same name without arguments, so
  // the two cannot drift apart.
  EXPECT_EQ(std::string(kClipDragEndScript), page_call("__orvaneClipDragEnd"));
  EXPECT_EQ(std::string(kDragEndScript), page_call("__orvaneDragEnd"));
}

}  // namespace
}  // namespace orvane::domain::export_files
