// The PulseAudio layer (PipeWire serves the same client API): sinks are the
// output devices, named by their descriptions; streams are float32 playback
// streams fed from the server's write callback; the server's event
// subscription tells of default-sink changes and sinks coming and going.
//
// Everything runs on one threaded main loop. Calls from our threads take its
// lock; the callbacks run on its thread with the lock held and never wait.
#include <pulse/pulseaudio.h>

#include <chrono>
#include <map>
#include <thread>

#include "base/logging.h"
#include "infra_audio/output_backend.h"

namespace orvane::infra::audio {
namespace {

constexpr std::string_view kLog = "orvane::infra::audio_backend";
constexpr auto kConnectWait = std::chrono::seconds(3);
constexpr auto kPollStep = std::chrono::milliseconds(5);
constexpr pa_usec_t kTargetLatencyUs = 40000;
constexpr pa_usec_t kRequestUs = 10000;

struct Core {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  std::mutex handler_mutex;
  DeviceEventHandler handler;
  std::map<std::uint32_t, std::string> sinks;  // index → description, for removals
  std::string default_sink;                   // server name of the default sink

  ~Core() {
    if (loop) pa_threaded_mainloop_stop(loop);
    if (context) {
      pa_context_disconnect(context);
      pa_context_unref(context);
    }
    if (loop) pa_threaded_mainloop_free(loop);
  }
  std::string error_text() const { return pa_strerror(pa_context_errno(context)); }
};

class Lock {
 public:
  explicit Lock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  ~Lock() { pa_threaded_mainloop_unlock(loop_); }

 private:
  pa_threaded_mainloop* loop_;
};

// Waits for an operation under the lock; the callbacks signal the loop.
bool finish(Core& core, pa_operation* op) {
  if (!op) return false;
  while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(core.loop);
  const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
  pa_operation_unref(op);
  return done;
}

DeviceDesc describe(const pa_sink_info& i) {
  DeviceDesc d;
  d.name = i.description ? i.description : i.name;
  d.backend = i.name;
  d.sample_rate = i.sample_spec.rate;
  d.channels = i.sample_spec.channels;
  d.buffer_frames = static_cast<std::uint32_t>(i.sample_spec.rate * kTargetLatencyUs / 1000000);
  return d;
}

struct SinkList {
  Core* core;
  std::vector<DeviceDesc> devices;
};

void on_sink(pa_context*, const pa_sink_info* info, int eol, void* user) {
  auto* list = static_cast<SinkList*>(user);
  if (eol == 0 && info) list->devices.push_back(describe(*info));
  if (eol != 0) pa_threaded_mainloop_signal(list->core->loop, 0);
}

struct ServerInfo {
  Core* core;
  std::string default_sink;
};

void on_server(pa_context*, const pa_server_info* info, void* user) {
  auto* s = static_cast<ServerInfo*>(user);
  if (info && info->default_sink_name) s->default_sink = info->default_sink_name;
  pa_threaded_mainloop_signal(s->core->loop, 0);
}

void signal_loop(pa_context*, void* user) {
  pa_threaded_mainloop_signal(static_cast<Core*>(user)->loop, 0);
}

void emit(Core& core, DeviceEvent event) {
  std::lock_guard lock(core.handler_mutex);
  if (core.handler) core.handler(event);
}

// Subscription follow-ups run on the loop's thread and must not wait, so each
// look-up continues in its own callback.
void on_default_sink_info(pa_context*, const pa_sink_info* info, int eol, void* user) {
  if (eol != 0 || !info) return;
  emit(*static_cast<Core*>(user), {DeviceEvent::Kind::DefaultChanged, describe(*info).name});
}

void on_server_change(pa_context* c, const pa_server_info* info, void* user) {
  auto& core = *static_cast<Core*>(user);
  const std::string now = info && info->default_sink_name ? info->default_sink_name : "";
  if (now == core.default_sink) return;
  core.default_sink = now;
  if (now.empty()) {
    emit(core, {DeviceEvent::Kind::DefaultChanged, std::nullopt});
    return;
  }
  if (auto* op = pa_context_get_sink_info_by_name(c, now.c_str(), on_default_sink_info, &core)) {
    pa_operation_unref(op);
  }
}

void on_new_sink(pa_context*, const pa_sink_info* info, int eol, void* user) {
  if (eol != 0 || !info) return;
  auto& core = *static_cast<Core*>(user);
  const DeviceDesc d = describe(*info);
  core.sinks[info->index] = d.name;
  emit(core, {DeviceEvent::Kind::Added, d.name});
}

void on_subscription(pa_context* c, pa_subscription_event_type_t type, std::uint32_t index,
                     void* user) {
  auto& core = *static_cast<Core*>(user);
  const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
  pa_operation* op = nullptr;
  if (facility == PA_SUBSCRIPTION_EVENT_SERVER && kind == PA_SUBSCRIPTION_EVENT_CHANGE) {
    op = pa_context_get_server_info(c, on_server_change, &core);
  } else if (facility == PA_SUBSCRIPTION_EVENT_SINK && kind == PA_SUBSCRIPTION_EVENT_NEW) {
    op = pa_context_get_sink_info_by_index(c, index, on_new_sink, &core);
  } else if (facility == PA_SUBSCRIPTION_EVENT_SINK && kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
    auto it = core.sinks.find(index);
    std::string name = it == core.sinks.end() ? std::string() : it->second;
    if (it != core.sinks.end()) core.sinks.erase(it);
    emit(core, {DeviceEvent::Kind::Removed, std::move(name)});
  }
  if (op) pa_operation_unref(op);
}

class PulseStream final : public OutputStream {
 public:
  PulseStream(std::shared_ptr<Core> core, RenderCallback render, StreamErrorCallback on_error)
      : core_(std::move(core)), render_(std::move(render)), on_error_(std::move(on_error)) {}

  ~PulseStream() override {
    if (!stream_) return;
    Lock lock(core_->loop);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
  }

  Result<void, std::string> open(const OutputConfig& config) {
    Lock lock(core_->loop);
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, config.sample_rate,
                        static_cast<std::uint8_t>(config.channels)};
    pa_channel_map map;
    pa_channel_map_init_extend(&map, config.channels, PA_CHANNEL_MAP_DEFAULT);
    stream_ = pa_stream_new(core_->context, "Orvane playback", &spec, &map);
    if (!stream_) return unexpected(core_->error_text());
    pa_stream_set_state_callback(stream_, on_state, this);
    pa_stream_set_write_callback(stream_, on_write, this);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kTargetLatencyUs, &spec));
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(kRequestUs, &spec));
    attr.fragsize = static_cast<std::uint32_t>(-1);
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
    const char* sink = config.device.backend.empty() ? nullptr : config.device.backend.c_str();
    if (pa_stream_connect_playback(stream_, sink, &attr, flags, nullptr, nullptr) < 0) {
      return unexpected(core_->error_text());
    }
    for (;;) {
      const auto state = pa_stream_get_state(stream_);
      if (state == PA_STREAM_READY) return {};
      if (!PA_STREAM_IS_GOOD(state)) return unexpected(core_->error_text());
      pa_threaded_mainloop_wait(core_->loop);
    }
  }

  Result<void, std::string> start() override { return cork(false); }
  Result<void, std::string> pause() override { return cork(true); }

 private:
  Result<void, std::string> cork(bool paused) {
    Lock lock(core_->loop);
    if (!finish(*core_, pa_stream_cork(stream_, paused ? 1 : 0, on_success, this))) {
      return unexpected(core_->error_text());
    }
    return {};
  }
  static void on_success(pa_stream*, int, void* user) {
    pa_threaded_mainloop_signal(static_cast<PulseStream*>(user)->core_->loop, 0);
  }
  static void on_state(pa_stream* s, void* user) {
    auto* self = static_cast<PulseStream*>(user);
    if (pa_stream_get_state(s) == PA_STREAM_FAILED) self->on_error_(self->core_->error_text());
    pa_threaded_mainloop_signal(self->core_->loop, 0);
  }
  static void on_write(pa_stream* s, std::size_t bytes, void* user) {
    auto* self = static_cast<PulseStream*>(user);
    const std::size_t frame_bytes = pa_frame_size(pa_stream_get_sample_spec(s));
    while (bytes >= frame_bytes) {
      void* data = nullptr;
      std::size_t n = bytes;
      if (pa_stream_begin_write(s, &data, &n) < 0 || !data) return;
      n -= n % frame_bytes;
      self->render_(static_cast<float*>(data), n / sizeof(float));
      if (pa_stream_write(s, data, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
      bytes -= std::min(bytes, n);
    }
  }

  std::shared_ptr<Core> core_;
  RenderCallback render_;
  StreamErrorCallback on_error_;
  pa_stream* stream_ = nullptr;
};

class PulseBackend final : public OutputBackend {
 public:
  explicit PulseBackend(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  ~PulseBackend() override {
    std::lock_guard lock(core_->handler_mutex);
    core_->handler = nullptr;
  }

  Result<std::vector<DeviceDesc>, std::string> list_devices() override {
    Lock lock(core_->loop);
    SinkList list{core_.get(), {}};
    if (!finish(*core_, pa_context_get_sink_info_list(core_->context, on_sink, &list))) {
      return unexpected(core_->error_text());
    }
    return std::move(list.devices);
  }

  std::optional<DeviceDesc> default_device() override {
    std::string name;
    {
      Lock lock(core_->loop);
      ServerInfo info{core_.get(), {}};
      if (!finish(*core_, pa_context_get_server_info(core_->context, on_server, &info))) {
        return std::nullopt;
      }
      name = info.default_sink;
    }
    auto devices = list_devices();
    if (!devices) return std::nullopt;
    for (auto& d : *devices) {
      if (d.backend == name) return std::move(d);
    }
    return std::nullopt;
  }

  Result<std::unique_ptr<OutputStream>, std::string> build_stream(
      const OutputConfig& config, RenderCallback render, StreamErrorCallback on_error) override {
    auto stream = std::make_unique<PulseStream>(core_, std::move(render), std::move(on_error));
    if (auto opened = stream->open(config); !opened) return unexpected(opened.error());
    return std::unique_ptr<OutputStream>(std::move(stream));
  }

  Result<void, std::string> watch_devices(DeviceEventHandler handler) override {
    Lock lock(core_->loop);
    // Removals name the sink by index only: remember every sink's name.
    finish(*core_, pa_context_get_sink_info_list(
                       core_->context,
                       [](pa_context*, const pa_sink_info* i, int eol, void* u) {
                         auto* core = static_cast<Core*>(u);
                         if (eol == 0 && i) core->sinks[i->index] = describe(*i).name;
                         if (eol != 0) pa_threaded_mainloop_signal(core->loop, 0);
                       },
                       core_.get()));
    ServerInfo info{core_.get(), {}};
    finish(*core_, pa_context_get_server_info(core_->context, on_server, &info));
    core_->default_sink = info.default_sink;
    {
      std::lock_guard handler_lock(core_->handler_mutex);
      core_->handler = std::move(handler);
    }
    pa_context_set_subscribe_callback(core_->context, on_subscription, core_.get());
    const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK |
                                                          PA_SUBSCRIPTION_MASK_SERVER);
    if (!finish(*core_, pa_context_subscribe(core_->context, mask,
                                             [](pa_context*, int, void* u) {
                                               pa_threaded_mainloop_signal(
                                                   static_cast<Core*>(u)->loop, 0);
                                             },
                                             core_.get()))) {
      return unexpected("通知登録エラー: " + core_->error_text());
    }
    return {};
  }

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace

Result<std::shared_ptr<OutputBackend>, std::string> make_pulse_backend() {
  auto core = std::make_shared<Core>();
  core->loop = pa_threaded_mainloop_new();
  if (!core->loop) return unexpected(std::string("cannot create the PulseAudio main loop"));
  core->context = pa_context_new(pa_threaded_mainloop_get_api(core->loop), "Orvane");
  if (!core->context) return unexpected(std::string("cannot create a PulseAudio context"));
  pa_context_set_state_callback(core->context, signal_loop, core.get());
  if (pa_context_connect(core->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return unexpected(core->error_text());
  }
  if (pa_threaded_mainloop_start(core->loop) < 0) {
    return unexpected(std::string("cannot start the PulseAudio main loop"));
  }
  // A server that neither answers nor refuses must not hold up start-up.
  const auto until = std::chrono::steady_clock::now() + kConnectWait;
  for (;;) {
    pa_context_state_t state;
    {
      Lock lock(core->loop);
      state = pa_context_get_state(core->context);
    }
    if (state == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(state)) return unexpected(core->error_text());
    if (std::chrono::steady_clock::now() >= until) {
      return unexpected(std::string("the sound server did not answer in time"));
    }
    std::this_thread::sleep_for(kPollStep);
  }
  logging::info(kLog, "PulseAudio output connected");
  return std::shared_ptr<OutputBackend>(std::make_shared<PulseBackend>(std::move(core)));
}

}  // namespace orvane::infra::audio
