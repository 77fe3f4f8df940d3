// The program's own small pages, shown until the front-end is embedded, and
// the bridge script every page gets.
#include "shell/shell.h"

namespace orvane::shell {
namespace {

// Each invoke stores its promise's callbacks under a new id and posts the call as JSON. The answer
// comes through __orvane_reply with the same id, and the entry is deleted, so a second answer
// finds nothing. Ids start at 1, which leaves 0 for the link message that waits for no answer.
// Dispatch walks a copy of the listener set, so a callback may add or remove listeners while it
// runs, and one that throws does not stop the rest.
constexpr std::string_view kBridge = R"JS((() => {
  if (window.__orvane) return;
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;
  const post = (msg) => window.webkit.messageHandlers.orvane.postMessage(JSON.stringify(msg));
  const bridge = Object.freeze({
    invoke(cmd, args) {
      return new Promise((resolve, reject) => {
        const id = nextId++;
        pending.set(id, { resolve, reject });
        post({ id, cmd, args: args === undefined ? {} : args });
      });
    },
    listen(event, callback) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(callback);
      return () => listeners.get(event).delete(callback);
    },
  });
  // Frozen and fixed in place: a page script can neither swap the bridge nor
  // wrap its functions to watch or forge other calls.
  const fixed = (name, value) =>
    Object.defineProperty(window, name, { value, writable: false, configurable: false });
  fixed('__orvane', bridge);
  fixed('__orvane_reply', (id, ok, value) => {
    const p = pending.get(id);
    if (!p) return;
    pending.delete(id);
    if (ok) p.resolve(value); else p.reject(value);
  });
  fixed('__orvane_dispatch', (event, payload) => {
    const set = listeners.get(event);
    if (!set) return;
    for (const cb of [...set]) {
      try { cb({ event, payload }); } catch (e) { console.error(e); }
    }
  });
  // Links meant for a new window open in the system's handler instead.
  document.addEventListener('click', (e) => {
    const a = e.target && e.target.closest ? e.target.closest('a') : null;
    if (!a) return;
    const href = a.href || '';
    if (href && /^(http:\/\/|https:\/\/|mailto:|tel:)/.test(href) && a.target === '_blank') {
      e.preventDefault();
      post({ id: 0, cmd: '__open_external', args: { url: href } });
    }
  }, true);
})();)JS";

// The ids "ready" and "roundtrip" are filled in by kMainScript and have to match the names used
// there. The relative main.js resolves to the "/main.js" that builtin_asset knows.
constexpr std::string_view kMainPage = R"HTML(<!doctype html>
<html lang="ja"><head><meta charset="utf-8"><title>Orvane</title>
<style>body{font:14px sans-serif;margin:2em;color:#222}code{background:#eee;padding:0 .3em}</style>
</head><body>
<h1>Orvane</h1>
<p>Search index: <code id="ready">loading</code></p>
<p>Command round trip: <code id="roundtrip">waiting</code></p>
<script src="main.js"></script>
</body></html>
)HTML";

// Listens before it asks, so an index that becomes ready while the question is on its way is still
// shown; both paths write the same text, so their order does not matter.
constexpr std::string_view kMainScript = R"JS((async () => {
  const o = window.__orvane;
  const show = (id, text) => { document.getElementById(id).textContent = text; };
  o.listen('startup-index-ready', () => show('ready', 'ready'));
  try {
    const ready = await o.invoke('is_startup_index_ready');
    if (ready) show('ready', 'ready');
    const reply = await o.invoke('log_message', { level: 'locate', message: 'window round trip: main' });
    show('roundtrip', 'ok (' + JSON.stringify(reply) + ')');
  } catch (e) {
    show('roundtrip', 'failed: ' + e);
  }
})();)JS";

constexpr std::string_view kSplashPage = R"HTML(<!doctype html>
<html lang="ja"><head><meta charset="utf-8"><title>Orvane</title>
<style>body{font:14px sans-serif;margin:0;display:flex;align-items:center;justify-content:center;height:100vh;background:#1d1f24;color:#eee}</style>
</head><body>
<div><h1>Orvane</h1><p id="phase">starting</p></div>
<script src="splash.js"></script>
</body></html>
)HTML";

// Both listeners are in place before the first await, so a phase or ready event that arrives
// during the questions is not lost. An empty phase is shown as 'starting'.
constexpr std::string_view kSplashScript = R"JS((async () => {
  const o = window.__orvane;
  const phase = (text) => { document.getElementById('phase').textContent = text; };
  o.listen('splash-phase', (e) => phase(e.payload));
  const done = () => o.invoke('close_splashscreen').catch((e) => phase('failed: ' + e));
  o.listen('startup-index-ready', done);
  try {
    phase(await o.invoke('get_splash_phase') || 'starting');
    await o.invoke('log_message', { level: 'locate', message: 'window round trip: splashscreen' });
    if (await o.invoke('is_startup_index_ready')) done();
  } catch (e) {
    phase('failed: ' + e);
  }
})();)JS";

}  // namespace

std::string_view bridge_script() { return kBridge; }

// Exact matches only, without resolve_asset's fallbacks: "/main" gives nullopt, which the host
// answers with 404. Each call returns its own copy of the text, so prepare_response may change it.
// The assets carry no script hashes, so page_policy adds none to script-src.
std::optional<Asset> builtin_asset(std::string_view path) {
  if (path == "/" || path == "/index.html") return Asset{std::string(kMainPage), "text/html"};
  if (path == "/main.js") return Asset{std::string(kMainScript), "text/javascript"};
  if (path == "/splashscreen.html") return Asset{std::string(kSplashPage), "text/html"};
  if (path == "/splash.js") return Asset{std::string(kSplashScript), "text/javascript"};
  return std::nullopt;
}

}  // namespace orvane::shell
