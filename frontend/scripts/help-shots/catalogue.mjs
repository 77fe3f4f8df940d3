// Names that a user of each language gives to tags and collections.
export const WORDS = {
  ja: { tags: ['金属', '木', 'ドア', '足音', '雨', '夜', 'お気に入り', '要確認'], cols: ['ドア候補', '雨のシーン', 'クライアント提出', '要差し替え'], folder: '作品A', smart: '評価4以上', org: '購入ライブラリ' },
  en: { tags: ['Metal', 'Wood', 'Doors', 'Footsteps', 'Rain', 'Night', 'Favourites', 'To check'], cols: ['Door picks', 'Rain scene', 'Client delivery', 'To replace'], folder: 'Project A', smart: 'Rated 4 and up', org: 'Purchased' },
  'zh-Hans': { tags: ['金属', '木头', '门', '脚步', '雨', '夜晚', '收藏', '待确认'], cols: ['门声候选', '雨天场景', '客户交付', '待替换'], folder: '项目A', smart: '评分4以上', org: '购买的音效库' },
  'zh-Hant': { tags: ['金屬', '木頭', '門', '腳步', '雨', '夜晚', '收藏', '待確認'], cols: ['門聲候選', '雨天場景', '客戶交付', '待替換'], folder: '專案A', smart: '評分4以上', org: '購買的音效庫' },
};

// The small catalogue the guide's screenshots show: three libraries of a
// sound designer's kit, sounds with plausible names, tags, collections and
// ratings. `installCatalogue` runs inside the page (it is sent there as text),
// so it uses nothing from outside its own body.
export function installCatalogue(fake, w) {

  const libraries = [
    { id: 1, name: 'Foley Essentials', rootPath: '/home/mika/SFX/Foley Essentials', fileCount: 14, parentFolderId: 1, sortOrder: 0, color: '#12a594', watchEnabled: true },
    { id: 2, name: 'City Ambience', rootPath: '/home/mika/SFX/City Ambience', fileCount: 9, parentFolderId: 1, sortOrder: 1, color: null, watchEnabled: true },
    { id: 3, name: 'Impacts & Whooshes', rootPath: '/mnt/nas/sfx/Impacts & Whooshes', fileCount: 9, parentFolderId: null, sortOrder: 2, color: '#f76b15', watchEnabled: false },
  ];
  // [library, folder, file name, seconds, channels, rate, bits, rating, tag indexes, shape, UCS, description]
  const sounds = [
    [1, 'Doors', 'DOORWood_Old Door Creak Open_FE.wav', 3.4, 1, 96000, 24, 5, [1, 2, 6], 'creak', 'DOORWood', 'Old wooden door, slow creaking open'],
    [1, 'Doors', 'DOORWood_Old Door Slam Hard_FE.wav', 1.8, 1, 96000, 24, 4, [1, 2], 'hit', 'DOORWood', 'Heavy wooden door slammed hard'],
    [1, 'Doors', 'DOORMetl_Steel Door Close Latch_FE.wav', 2.1, 2, 96000, 24, 4, [0, 2], 'hit', 'DOORMetl', 'Steel fire door closing, latch click'],
    [1, 'Doors', 'DOORMetl_Gate Rattle Squeak_FE.wav', 4.6, 2, 96000, 24, 3, [0, 2, 7], 'creak', 'DOORMetl', 'Iron gate rattling with squeaky hinge'],
    [1, 'Doors', 'DOORSlid_Sliding Door Glass_FE.wav', 2.7, 2, 48000, 24, 0, [2], 'swell', 'DOORSlid', 'Glass sliding door, smooth roll'],
    [1, 'Doors', 'DOORKnob_Knob Turn Rattle_FE.wav', 1.2, 1, 48000, 24, 2, [0, 2], 'hit', 'DOORKnob', 'Brass knob turned and rattled'],
    [1, 'Footsteps', 'FEETWood_Boots Walk Floorboards_FE.wav', 8.5, 1, 96000, 24, 5, [1, 3, 6], 'steps', 'FEETWood', 'Leather boots walking on old floorboards'],
    [1, 'Footsteps', 'FEETGrvl_Sneakers Run Gravel_FE.wav', 6.2, 2, 96000, 24, 3, [3], 'steps', 'FEETGrvl', 'Sneakers running on loose gravel'],
    [1, 'Footsteps', 'FEETMetl_Heels Stairs Metal_FE.wav', 7.9, 1, 96000, 24, 4, [0, 3], 'steps', 'FEETMetl', 'High heels climbing metal stairs'],
    [1, 'Footsteps', 'FEETSnow_Snow Crunch Slow_FE.wav', 9.4, 2, 48000, 24, 0, [3], 'steps', 'FEETSnow', 'Slow steps in fresh snow'],
    [1, 'Cloth', 'CLOTHMvmt_Jacket Movement Leather_FE.wav', 5.1, 1, 48000, 24, 2, [], 'swell', 'CLOTHMvmt', 'Leather jacket, arm movements'],
    [1, 'Cloth', 'CLOTHRip_Canvas Tear Long_FE.wav', 2.4, 1, 48000, 24, 3, [], 'creak', 'CLOTHRip', 'Canvas torn slowly'],
    [1, 'Cloth', 'CLOTHFlap_Flag Flap Wind_FE.wav', 12.0, 2, 48000, 24, 0, [], 'steady', 'CLOTHFlap', 'Flag flapping in strong wind'],
    [1, 'Cloth', 'CLOTHMvmt_Raincoat Rustle_FE.wav', 4.0, 2, 48000, 24, 1, [4], 'swell', 'CLOTHMvmt', 'Plastic raincoat rustling'],
    [2, 'Day', 'AMBCity_Market Busy Crowd_CA.wav', 62.0, 2, 48000, 24, 4, [], 'steady', 'AMBCity', 'Busy street market, crowd walla'],
    [2, 'Day', 'AMBCity_Park Birds Distant Traffic_CA.wav', 95.0, 2, 48000, 24, 5, [6], 'steady', 'AMBCity', 'City park, birds, distant traffic'],
    [2, 'Day', 'AMBCafe_Cafe Interior Cups_CA.wav', 74.0, 2, 48000, 24, 3, [], 'steady', 'AMBCafe', 'Cafe interior, cups and quiet chatter'],
    [2, 'Night', 'AMBCity_Night Street Rain Light_CA.wav', 120.0, 2, 48000, 24, 5, [4, 5, 6], 'rain', 'AMBCity', 'Quiet night street, light rain'],
    [2, 'Night', 'RAINUrbn_Rain On Umbrella_CA.wav', 45.0, 2, 48000, 24, 4, [4], 'rain', 'RAINUrbn', 'Rain drumming on an umbrella'],
    [2, 'Night', 'AMBCity_Alley Night Hum_CA.wav', 88.0, 4, 48000, 24, 2, [5], 'steady', 'AMBCity', 'Back alley at night, electrical hum'],
    [2, 'Traffic', 'VEHCar_Pass By Wet Road_CA.wav', 8.0, 2, 48000, 24, 4, [4], 'swell', 'VEHCar', 'Car passing by on a wet road'],
    [2, 'Traffic', 'VEHBus_Bus Stop Doors Hiss_CA.wav', 14.0, 2, 48000, 24, 3, [2], 'swell', 'VEHBus', 'City bus stops, doors hiss open'],
    [2, 'Traffic', 'AMBTraf_Highway Overpass_CA.flac', 180.0, 2, 48000, 24, 0, [], 'steady', 'AMBTraf', 'Highway under an overpass'],
    [3, 'Impacts', 'HITMetl_Metal Pipe Hit Ring_IW.wav', 3.2, 2, 96000, 24, 5, [0], 'hit', 'HITMetl', 'Metal pipe struck, long ring'],
    [3, 'Impacts', 'HITWood_Crate Smash Heavy_IW.wav', 2.6, 2, 96000, 24, 4, [1], 'hit', 'HITWood', 'Wooden crate smashed'],
    [3, 'Impacts', 'HITCine_Deep Boom Sub_IW.wav', 5.5, 2, 96000, 24, 5, [], 'hit', 'HITCine', 'Deep cinematic boom with sub'],
    [3, 'Impacts', 'HITMetl_Car Door Punch_IW.wav', 1.4, 2, 96000, 24, 3, [0, 2], 'hit', 'HITMetl', 'Punch on a car door'],
    [3, 'Whooshes', 'WHSH_Fast Swish Short_IW.wav', 0.9, 2, 96000, 24, 4, [], 'swell', 'WHSH', 'Fast short swish'],
    [3, 'Whooshes', 'WHSH_Deep Whoosh By_IW.wav', 2.2, 2, 96000, 24, 5, [], 'swell', 'WHSH', 'Deep whoosh passing by'],
    [3, 'Whooshes', 'WHSH_Fire Whoosh Torch_IW.wav', 2.9, 2, 96000, 24, 2, [], 'swell', 'WHSH', 'Torch swung, fire whoosh'],
    [3, 'Whooshes', 'WHSH_Metal Blade Swing_IW.mp3', 1.1, 2, 44100, null, 3, [0], 'swell', 'WHSH', 'Sword swing, metallic ring'],
    [3, 'Whooshes', 'WHSH_Riser Tension 8s_IW.wav', 8.0, 2, 96000, 24, 0, [7], 'rise', 'WHSH', 'Rising tension riser'],
  ];
  const tagIds = w.tags.map((_, i) => 10 + i);
  const tagColors = ['#8b8d98', '#f76b15', '#46a758', null, '#0091ff', '#3e63dd', '#ffb224', '#e5484d'];
  const byLibrary = new Map(libraries.map((l) => [l.id, l]));
  const rows = sounds.map(([libraryId, folder, fileName, secs, channels, rate, bits, rating, tags, shape, ucs, description], i) => {
    const lib = byLibrary.get(libraryId);
    const extension = fileName.split('.').pop();
    const relativePath = `${folder}/${fileName}`;
    return {
      row: {
        id: 100 + i, libraryId, libraryName: lib.name, relativePath, fileName, extension, absolutePath: `${lib.rootPath}/${relativePath}`,
        sizeBytes: Math.round(secs * rate * channels * (bits ?? 4) / 8), modifiedAt: 1760000000 - i * 86400 * 3,
        formatType: extension, sampleRate: rate, bitDepth: bits, isFloat: false, channels, bitRate: bits ? null : 320000,
        durationMs: Math.round(secs * 1000), loopStartSample: null, loopEndSample: null, hasLoop: shape === 'steady' && i % 2 === 0,
        analyzedAt: 1760000000, rating, ordinal: 0,
      },
      folder, shape, ucs, description, tags: tags.filter((t) => t < w.tags.length),
    };
  });

  // A waveform of the sound's kind, the same for every call.
  function envelope(shape, n, seed) {
    let s = seed * 9301 + 49297;
    const rnd = () => ((s = (s * 9301 + 49297) % 233280) / 233280);
    const out = [];
    for (let i = 0; i < n; i++) {
      const t = i / n;
      let a;
      if (shape === 'hit') a = Math.exp(-t * 7) * (t < 0.02 ? t / 0.02 : 1);
      else if (shape === 'creak') a = 0.25 + 0.5 * Math.abs(Math.sin(t * 11)) * (1 - t * 0.5);
      else if (shape === 'steps') a = Math.exp(-((t * 8) % 1) * 9) * 0.9;
      else if (shape === 'swell') a = Math.sin(Math.PI * t) ** 2;
      else if (shape === 'rise') a = t ** 2;
      else if (shape === 'rain') a = 0.45 + 0.1 * Math.sin(t * 40);
      else a = 0.35 + 0.15 * Math.sin(t * 6);
      out.push(Math.min(1, a * (0.75 + 0.25 * rnd())));
    }
    return out;
  }
  const waveOf = (r, n) => {
    const channels = Math.min(2, r.row.channels);
    return { channels: Array.from({ length: channels }, (_, c) => {
      const env = envelope(r.shape, n, r.row.id + c);
      return { min: env.map((v) => -v * 0.95), max: env.map((v) => v) };
    }) };
  };
  // Files brought in from outside the libraries (library 0): copies of three of the sounds.
  const scratch = rows.slice(28, 31).map((r, i) => ({ ...r, row: { ...r.row, libraryId: 0, id: 900 + i, libraryName: '',
    absolutePath: `/home/mika/Downloads/${r.row.fileName}` } }));
  const find = (libraryId, fileId) => [...rows, ...scratch].find((r) => r.row.libraryId === libraryId && r.row.id === fileId);
  const checked = new Set(rows.filter((r) => r.row.rating === 5).slice(0, 3).map((r) => `${r.row.libraryId}:${r.row.id}`));

  const matches = (r, req) => {
    if (req?.libraryIds && !req.libraryIds.includes(r.row.libraryId)) return false;
    if (req?.libraryId != null && req.libraryId !== r.row.libraryId) return false;
    if (req?.tagIds?.length) {
      const has = (id) => r.tags.includes(id - 10);
      if (req.tagMode === 'AND' ? !req.tagIds.every(has) : !req.tagIds.some(has)) return false;
    }
    const q = String(req?.query ?? '*').trim().toLowerCase();
    if (q === '' || q === '*') return true;
    const hay = `${r.row.relativePath} ${r.description} ${r.ucs}`.toLowerCase();
    return q.split(/\s+/).every((word) => hay.includes(word.replace(/\*/g, '')));
  };
  const dirId = (libraryId, folder) => libraryId * 100 + ['Doors', 'Footsteps', 'Cloth', 'Day', 'Night', 'Traffic', 'Impacts', 'Whooshes'].indexOf(folder);

  fake.reply('list_libraries', libraries.map((l) => ({ ...l, displayPath: l.rootPath })))
    .reply('get_organizing_tree', [{ id: 1, name: w.org, parentFolderId: null, color: null, sortOrder: 0 }])
    .reply('get_folder_tree', (a) => {
      const folders = [...new Set(rows.filter((r) => r.row.libraryId === a.libraryId).map((r) => r.folder))];
      const lib = byLibrary.get(a.libraryId);
      return folders.map((f) => ({ name: f, path: `${lib.rootPath}/${f}`, dirId: dirId(a.libraryId, f), color: null,
        deepFileCount: rows.filter((r) => r.row.libraryId === a.libraryId && r.folder === f).length, children: [] }));
    })
    .reply('get_tag_tree', w.tags.map((name, i) => ({ id: 10 + i, name, color: tagColors[i], deepFileCount: rows.filter((r) => r.tags.includes(i)).length, children: [] })))
    .reply('search_files', (a) => ({ files: rows.filter((r) => matches(r, a.req)).map((r) => r.row), indexGeneration: 3 }))
    .reply('get_waveform_peaks', (a) => a.keys.map((k) => { const r = find(k.libraryId, k.fileId); return r ? { libraryId: k.libraryId, fileId: k.fileId, waveform: waveOf(r, 160) } : null; }).filter(Boolean))
    .reply('get_files_metadata_batch', (a) => a.keys.map((k) => {
      const r = find(k.libraryId, k.fileId);
      return { libraryId: k.libraryId, fileId: k.fileId, title: r ? r.row.fileName.replace(/^[A-Z]+_|_[A-Z]+\.\w+$/g, '') : null, artist: 'Mika Aoyama',
        description: r?.description ?? null, genre: null, ucs: r?.ucs ?? null, tags: r ? r.tags.map((t) => w.tags[t]) : [], tagIds: r ? r.tags.map((t) => tagIds[t]) : [] };
    }))
    .reply('get_file_detail', (a) => {
      const r = find(a.libraryId, a.fileId);
      if (!r) return { metadata: [] };
      return { metadata: [
        { key: 'title', value: r.row.fileName.replace(/^[A-Z]+_|_[A-Z]+\.\w+$/g, '') }, { key: 'artist', value: 'Mika Aoyama' },
        { key: 'description', value: r.description }, { key: 'ucs', value: r.ucs }, { key: 'copyright', value: '2025 Fieldnote Audio' },
        { key: 'microphone', value: r.row.channels === 1 ? 'MKH 416' : 'MKH 8040 ORTF' }, { key: 'recordist', value: 'Mika Aoyama' },
        { key: 'location', value: r.row.libraryId === 2 ? 'Osaka' : 'Studio B' },
      ] };
    })
    .reply('extract_transport_waveform', (a) => {
      const r = rows.find((x) => x.row.absolutePath === a.path) ?? rows[0];
      return { waveform: waveOf(r, 800), spectrum: null, zoomBaseBucket: 16 };
    })
    .reply('get_transport_waveform_range', (a) => {
      const r = rows.find((x) => x.row.absolutePath === a.path) ?? rows[0];
      const total = Math.round(r.row.durationMs * r.row.sampleRate / 1000);
      const whole = waveOf(r, 4000);
      const from = Math.floor(a.startFrame / total * 4000);
      const to = Math.max(from + 1, Math.ceil(a.endFrame / total * 4000));
      const bins = Math.max(1, a.bins | 0);
      const pick = (list) => Array.from({ length: bins }, (_, i) => {
        const k = from + Math.floor((to - from) * i / bins);
        return list[Math.min(list.length - 1, k)] * (0.7 + 0.3 * Math.abs(Math.sin(i * 1.7)));
      });
      return { channels: whole.channels.map((c) => ({ min: pick(c.min), max: pick(c.max) })), startFrame: a.startFrame, endFrame: a.endFrame, baseBucket: 16, totalFrames: total };
    })
    .reply('get_collection_tree', {
      folders: [{ id: 1, name: w.folder, parentFolderId: null, color: null, sortOrder: 0 }],
      collections: [
        { id: 1, name: w.cols[0], parentFolderId: 1, color: '#46a758', kind: 'collection', locked: false, sortOrder: 0, itemCount: 5 },
        { id: 2, name: w.cols[1], parentFolderId: 1, color: '#0091ff', kind: 'collection', locked: false, sortOrder: 1, itemCount: 3 },
        { id: 3, name: w.cols[2], parentFolderId: null, color: null, kind: 'collection', locked: true, sortOrder: 2, itemCount: 7 },
        { id: 4, name: w.smart, parentFolderId: null, color: '#ffb224', kind: 'smart', locked: false, sortOrder: 3, query: 'rating:>=4' },
        { id: 5, name: w.cols[3], parentFolderId: null, color: null, kind: 'collection', locked: false, sortOrder: 4, itemCount: 2 },
      ],
    })
    .reply('collection_tree_counts', { smart: [{ id: 4, count: 17, broken: false, refsBroken: false }], folders: [{ id: 1, count: 8, includedCount: 8, errorSmartCount: 0 }],
      collections: [{ id: 1, count: 5 }, { id: 2, count: 3 }, { id: 3, count: 7 }, { id: 5, count: 2 }] })
    .reply('collection_list', (a) => ({ files: rows.filter((r) => r.tags.includes(2) || a.listId !== 1).slice(0, 5).map((r) => r.row), orderHash: 'shots' }))
    .reply('smart_collection_list', { files: rows.filter((r) => r.row.rating >= 4).map((r) => r.row), totalCount: rows.filter((r) => r.row.rating >= 4).length, broken: false, refsBroken: false, indexGeneration: 3 })
    .reply('list_library_sets', { sets: [], activeUuid: null })
    .reply('check_keys', () => [...checked].map((k) => { const [libraryId, fileId] = k.split(':').map(Number); return { libraryId, fileId }; }))
    .reply('check_add_many', (a) => { for (const k of a.keys) checked.add(`${k.libraryId}:${k.fileId}`); return null; })
    .reply('check_remove_many', (a) => { for (const k of a.keys) checked.delete(`${k.libraryId}:${k.fileId}`); return null; })
    .reply('check_list', () => rows.filter((r) => checked.has(`${r.row.libraryId}:${r.row.id}`)).map((r) => r.row))
    .reply('history_played_keys', []).reply('history_played_keys_since', [])
    .reply('history_list', rows.slice(14, 20).map((r) => ({ libraryId: r.row.libraryId, fileId: r.row.id, playedAt: 1760000000 })))
    .reply('get_index_status', { generation: 3, activeRebuilds: 0 })
    .reply('list_scan_busy_libraries', [])
    .reply('list_audio_devices', [{ id: 'default', name: 'Built-in Audio Analog Stereo', isDefault: true }, { id: 'usb', name: 'USB Audio Interface', isDefault: false }])
    .reply('get_os_theme', 'dark')
    .reply('get_portable_info', { isPortable: false })
    .reply('set_mcp_search_fields', null).reply('set_mcp_home_scope', null)
    .reply('play_file', null).reply('play_file_from', 1).reply('seek_audio', null).reply('set_audio_loop', null)
.reply('stop_audio', null).reply('set_audio_volume', null).reply('set_audio_speed', null)
    .reply('get_playback_state', () => {
      // A little past where the last play started, so the play counts as audible.
      const from = fake.calls.filter((c) => c.name === 'play_file_from' || c.name === 'play_file').pop();
      const r = from && rows.find((x) => x.row.absolutePath === from.args.path);
      const start = from?.name === 'play_file_from' && r ? from.args.fileFrame / r.row.sampleRate : 0;
      return { positionSeconds: start + 1.1, playing: true, confirmedGeneration: 1000000 };
    })
    .reply('check_library_containment', { kind: 'ok' }).reply('load_ucs_autotag_prefs', null)
    .reply('scratch_count', 0).reply('scratch_list', []);
  fake.__rows = rows.map((r) => r.row);
  fake.__scratch = scratch.map((r) => r.row);
  return fake.__rows;
}
