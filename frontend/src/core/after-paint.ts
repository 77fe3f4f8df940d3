// Runs `fn` once the next frame has been painted: a task queued from that
// frame's animation callback runs after its paint. A window that draws no
// frames (hidden) runs it from a timer instead.
export function afterPaint(fn: () => void, fallbackMs = 100): void {
  let done = false;
  const run = () => {
    if (done) return;
    done = true;
    clearTimeout(timer);
    fn();
  };
  const timer = setTimeout(run, fallbackMs);
  requestAnimationFrame(() => setTimeout(run, 0));
}
