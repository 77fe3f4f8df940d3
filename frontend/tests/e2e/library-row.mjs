// A library's row as the pointer finds it in the real window: the pointer is
// moved off the tree and onto the row, as a user looks again, and the row's
// lamp and the tooltip it then has are read (null while the row is not drawn).
const TREE = `const sr = document.querySelector('app-shell').shadowRoot;
  const row = sr.querySelector('library-tree').shadowRoot.querySelector('.row[data-key="' + arguments[0] + '"]');`;

export async function libraryRow(session, key = 'lib:1') {
  const at = await session.exec(`${TREE}
    if (!row) return null;
    const r = row.querySelector('.name').getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`, [key]);
  if (!at) return null;
  await session.cmd('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [
    { type: 'pointerMove', duration: 0, origin: 'viewport', x: 700, y: 5 },
    { type: 'pointerMove', duration: 0, origin: 'viewport', x: at.x, y: at.y },
  ] }] });
  return session.exec(`${TREE}
    const lamp = row?.querySelector('.lamp');
    return row && { lamp: lamp ? [...lamp.classList].filter((c) => c !== 'lamp').join(' ') : null, tip: row.getAttribute('title') ?? '' };`, [key]);
}
