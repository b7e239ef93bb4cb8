// The panel's browser application: a mirror of the terminal session, rebuilt
// from the "snapshot" event of each connection and kept current by applying
// every "delta" with the hub's rules, plus the controls that post the user's
// actions back. The page changes nothing locally ahead of the server except
// stopping, answering and skipping questions; everything else waits for the
// event the session broadcasts once it has acted.
//
// The view is written as render functions, not templates, so the page runs
// under a Content-Security-Policy without 'unsafe-eval'. Text from the model,
// tools or the workspace reaches the DOM as text; Markdown is the one path to
// HTML and always passes through DOMPurify first.
'use strict';
(function () {
  const { createApp, reactive, h, nextTick, watch } = Vue;
  const I18N = window.MIVRA_I18N;
  const { markdownHTML, markdownParts, plainParts, appendText } = window.mivraMarkdown;
  const REPO_URL = 'https://github.com/mivra-code/mivra';
  const OPTIONS = {
    routing: ['auto', 'flash', 'pro'],
    mode: ['plan', 'auto', 'review'],
    sandbox: ['off', 'native', 'docker'],
    workingMode: ['velmaris', 'openspec', 'superpowers'],
  };

  function stored(key) {
    try { return window.localStorage.getItem(key) === '1'; } catch (e) { return false; }
  }
  function store(key, on) {
    try { window.localStorage.setItem(key, on ? '1' : '0'); } catch (e) { /* private mode */ }
  }

  const S = reactive({
    messages: [], plan: [], step: [], toolCalls: [], usage: null, streaming: false,
    models: { flash: '', pro: '', activeRole: 'flash' }, workspace: '', reviewPending: null,
    askPending: null, queued: [], showThinking: false, lang: 'zh', vendor: '', routing: 'auto',
    mode: 'review', sandbox: 'native', workingMode: 'velmaris', codegraph: '', balance: '', sessions: [],
    openIdx: -1, openThinkingIdx: -1, redraw: 0,
    status: 'idle', turnStart: 0, turnElapsed: 0, nowTick: Date.now(),
    askSel: [], connected: false, denied: '',
    input: '', mention: { active: false, idx: 0, query: '', start: 0, end: 0, hidden: false },
    mentionFiles: [], mentionFilesLoaded: false,
    sidebarCollapsed: stored('mivra.sidebarCollapsed'), statusCollapsed: stored('mivra.statusCollapsed'),
    menuOpen: null, confirmBox: null, promptBox: null, toast: '',
    mcpShow: false, mcpList: [], mcpForm: { name: '', command: '', args: '', url: '' },
    skillShow: false, skillTab: 'installed', skillList: [], skillForm: { src: '' }, skillInstalling: false,
    skillMsg: '', skillErr: false, skillQuery: '', skillResults: [], skillSearching: false, skillSearched: false,
  });

  function t(key) {
    const d = I18N[S.lang];
    if (d && key in d) return d[key];
    return key in I18N.zh ? I18N.zh[key] : key;
  }
  const list = (v) => (Array.isArray(v) ? v : []);

  // ---- requests ----------------------------------------------------------

  // The panel's token, taken from the address this tab was opened with and
  // then dropped from it (history, bookmarks, screen shares). It is kept for
  // this tab alone, so a reload still works: session storage belongs to one
  // tab and one port, where a cookie would reach every server on this host
  // and be overwritten by a second panel.
  const TOKEN = (function () {
    let tok = '';
    let url = null;
    try {
      url = new URL(window.location.href);
      tok = url.searchParams.get('t') || '';
    } catch (e) { /* no address to read */ }
    try {
      if (tok) window.sessionStorage.setItem('mivra.token', tok);
      else tok = window.sessionStorage.getItem('mivra.token') || '';
    } catch (e) { /* storage refused: the token lasts as long as the page */ }
    if (url && url.searchParams.has('t')) {
      url.searchParams.delete('t');
      try { window.history.replaceState(window.history.state, '', url.pathname + url.search + url.hash); } catch (e) { /* keep the address */ }
    }
    return tok;
  })();
  function authHeaders(extra) { return Object.assign({ 'X-Mivra-Token': TOKEN }, extra || {}); }

  // Failures are ignored: what the page shows follows the server's events.
  function post(url, body) {
    return fetch(url, {
      method: 'POST',
      headers: authHeaders({ 'Content-Type': 'application/json' }),
      body: body === undefined ? undefined : JSON.stringify(body),
    }).catch(() => null);
  }
  function postForJSON(url, body) {
    return fetch(url, {
      method: 'POST', headers: authHeaders({ 'Content-Type': 'application/json' }), body: JSON.stringify(body),
    }).then((r) => r.json());
  }
  function getJSON(url) {
    return fetch(url, { headers: authHeaders() })
      .then((r) => (r.ok ? r.json() : Promise.reject(new Error(String(r.status)))));
  }

  // ---- pure helpers ------------------------------------------------------

  function pad2(n) { return (n < 10 ? '0' : '') + n; }
  function fmtElapsed(ms) {
    if (!(ms > 0)) return '0s';
    const s = ms / 1000;
    if (s < 60) return s.toFixed(1) + 's';
    const whole = Math.floor(s);
    if (whole < 3600) return Math.floor(whole / 60) + 'm' + pad2(whole % 60) + 's';
    return Math.floor(whole / 3600) + 'h' + pad2(Math.floor((whole % 3600) / 60)) + 'm';
  }

  function text(v) { return typeof v === 'string' ? v : v == null ? '' : String(v); }
  function mainArgRaw(name, a) {
    switch (name) {
      case 'Read': case 'Write': case 'Update': case 'List': case 'Tree': case 'OCR': return text(a.path);
      case 'Glob': return text(a.pattern) + (a.path && a.path !== '.' ? ' in ' + text(a.path) : '');
      case 'Grep': return text(a.pattern) + (a.path ? ' in ' + text(a.path) : '');
      case 'Search': return text(a.query);
      case 'Fetch': return text(a.url);
      case 'LoadSkill': return text(a.name);
      case 'Bash': return text(a.command);
      case 'SwitchModel': return text(a.reason);
      case 'Memory': return list(a.keywords).map(text).join(' ');
      case 'UpdatePlanStatus': return a.id && a.status ? text(a.id) + ' → ' + text(a.status) : text(a.id);
      case 'CreatePlan': return list(a.plans).length + ' nodes';
      default: return text(a.path);
    }
  }
  function mainArg(name, args) {
    let a;
    try { a = JSON.parse(args); } catch (e) { return ''; }
    if (!a || typeof a !== 'object' || Array.isArray(a)) return '';
    const v = mainArgRaw(name, a).replace(/\s+/g, ' ').trim();
    const chars = Array.from(v);
    return chars.length > 80 ? chars.slice(0, 77).join('') + '…' : v;
  }

  const PLAN_ICONS = { done: '✓', running: '▶', failed: '✗', blocked: '⏸' };
  const TOOL_ICONS = { done: '✓', running: '▶', failed: '✗' };
  const planIcon = (s) => PLAN_ICONS[s] || ' ';
  const toolIcon = (s) => TOOL_ICONS[s] || '·';
  const doneCount = (nodes) => nodes.filter((n) => n.status === 'done').length;

  function cacheText(u) {
    if (!u || !u.promptTokens) return '—';
    const hit = u.cacheHit || 0;
    return Math.floor((hit * 100) / u.promptTokens) + '% (' + hit + '/' + u.promptTokens + ')';
  }

  // The answer the agent expects: {"answers":[{"question","selected"}]} with
  // option values (labels where a value is empty) in option order.
  function askAnswer(questions, sel) {
    return JSON.stringify({
      answers: questions.map((q, i) => ({
        question: q.question,
        selected: list(q.options).filter((o, j) => sel[i] && sel[i][j]).map((o) => o.value || o.label),
      })),
    });
  }
  // The record is shown as Markdown, but the question and its labels are the
  // model's plain text: every punctuation mark is escaped and line breaks
  // become spaces, so that nothing in them is read as markup or HTML.
  function mdText(v) {
    return text(v).replace(/[!-\/:-@[-`{-~]/g, '\\$&').replace(/\s*[\r\n]+\s*/g, ' ');
  }
  function askRecord(questions, sel, skipped) {
    return questions.map((q, i) => {
      if (skipped) return '❓ ' + mdText(q.question) + ' — ' + t('ask.skipped');
      const labels = list(q.options).filter((o, j) => sel[i] && sel[i][j]).map((o) => mdText(o.label));
      return '❓ ' + mdText(q.question) + ' → **' + (labels.length ? labels.join(t('ask.join')) : t('ask.none')) + '**';
    }).join('\n\n');
  }

  // The "@query" span before the caret, or null: the "@" starts the text or
  // follows white space, and no white space lies between it and the caret.
  function mentionAt(input, caret) {
    if (input.startsWith('/')) return null;
    let i = caret - 1;
    while (i >= 0 && input[i] !== '@') {
      if (/\s/.test(input[i])) return null;
      i--;
    }
    if (i < 0 || (i > 0 && !/\s/.test(input[i - 1]))) return null;
    return { start: i, end: caret, query: input.slice(i + 1, caret) };
  }
  function mentionRows(files, query) {
    const q = query.toLowerCase();
    const first = [];
    const rest = [];
    for (const f of files) {
      const lf = f.toLowerCase();
      const base = lf.replace(/\/$/, '').split('/').pop();
      if (!q || lf.startsWith(q) || base.startsWith(q)) first.push(f);
      else if (lf.includes(q)) rest.push(f);
    }
    return first.concat(rest).slice(0, 10);
  }

  // ---- the mirror --------------------------------------------------------

  let transcriptEl = null;
  function scrollDown(force) {
    const el = transcriptEl;
    const near = !!el && el.scrollHeight - el.scrollTop - el.clientHeight <= 80;
    nextTick(() => {
      if (transcriptEl && (near || force)) transcriptEl.scrollTop = transcriptEl.scrollHeight;
    });
  }

  function setAsk(questions) {
    S.askPending = questions && questions.length ? questions : null;
    S.askSel = S.askPending ? S.askPending.map((q) => list(q.options).map(() => false)) : [];
  }
  function closeOpen() { S.openIdx = -1; S.openThinkingIdx = -1; }
  function endTurn(status) {
    S.streaming = false;
    closeOpen();
    if (S.turnStart) S.turnElapsed = Date.now() - S.turnStart;
    S.turnStart = 0;
    S.status = status;
  }

  function applySnapshot(s) {
    S.messages = list(s.messages);
    S.plan = list(s.plan);
    S.step = list(s.step);
    S.toolCalls = list(s.toolCalls);
    S.usage = s.usage || null;
    S.reviewPending = s.reviewPending || null;
    setAsk(list(s.askQuestions));
    S.queued = list(s.queued);
    S.sessions = list(s.sessions);
    S.streaming = !!s.streaming;
    if (S.streaming) {
      // When the turn began is not in the snapshot: count from now.
      S.status = 'thinking';
      S.turnStart = S.nowTick = Date.now();
    } else {
      S.status = 'idle';
      S.turnStart = 0;
      S.turnElapsed = 0;
    }
    if (s.models) S.models = { flash: s.models.flash || '', pro: s.models.pro || '', activeRole: s.models.activeRole || 'flash' };
    for (const k of ['lang', 'vendor', 'routing', 'mode', 'sandbox', 'workingMode']) if (s[k]) S[k] = s[k];
    S.workspace = s.workspace || '';
    S.codegraph = s.codegraph || '';
    S.balance = s.balance || '';
    S.showThinking = !!s.showThinking;
    const last = S.messages.length - 1;
    const role = last >= 0 ? S.messages[last].role : '';
    S.openIdx = S.streaming && role === 'assistant' ? last : -1;
    S.openThinkingIdx = S.streaming && role === 'thinking' ? last : -1;
    scrollDown(false);
  }

  function appendOpen(role, idxKey, txt) {
    if (S[idxKey] < 0) {
      S.messages.push({ role, content: '' });
      S[idxKey] = S.messages.length - 1;
    }
    appendText(S.messages[S[idxKey]], txt);
  }

  function applyToolResult(ev) {
    const status = ev.success === true ? 'done' : 'failed';
    const output = ev.output || '';
    let call = ev.id ? S.toolCalls.find((c) => c.id === ev.id) : null;
    if (!call) call = [...S.toolCalls].reverse().find((c) => c.name === ev.name && c.status === 'running');
    if (call) Object.assign(call, { status, output });
    const tools = S.messages.filter((m) => m.role === 'tool').reverse();
    let entry = ev.id ? tools.find((m) => m.id === ev.id) : null;
    if (!entry) entry = tools.find((m) => m.name === ev.name && m.status === 'running');
    if (entry) Object.assign(entry, { status, output });
  }

  function applyPlanStatus(ev) {
    const node = S.plan.find((n) => n.id === ev.id) || S.step.find((n) => n.id === ev.id);
    if (!node) return;
    if (ev.status) node.status = ev.status;
    if (ev.summary) node.summary = ev.summary;
  }

  const TEXT_FIELDS = {
    lang: 'lang', vendor: 'vendor', routing: 'routing', mode: 'mode', sandbox: 'sandbox',
    working_mode: 'workingMode', codegraph: 'codegraph',
  };

  function applyEvent(ev) {
    const kind = ev.kind;
    if (kind in TEXT_FIELDS) {
      if (ev.text) S[TEXT_FIELDS[kind]] = ev.text;
      return scrollDown(false);
    }
    switch (kind) {
      case 'user_message':
        S.messages.push({ role: 'user', content: ev.text || '' });
        S.plan = []; S.step = []; S.toolCalls = [];
        S.reviewPending = null;
        S.streaming = true;
        closeOpen();
        S.status = 'thinking';
        S.turnStart = S.nowTick = Date.now();
        S.turnElapsed = 0;
        break;
      case 'token':
        S.openThinkingIdx = -1;
        appendOpen('assistant', 'openIdx', ev.text || '');
        S.status = 'streaming';
        break;
      case 'reasoning_token':
        S.status = 'thinking';
        if (!S.showThinking) break;
        if (S.openThinkingIdx < 0) S.openIdx = -1;
        appendOpen('thinking', 'openThinkingIdx', ev.text || '');
        break;
      case 'tool_call': {
        const call = { id: ev.id || '', name: ev.name || '', args: ev.args || '', status: 'running', output: '' };
        S.toolCalls.push(call);
        S.messages.push(Object.assign({ role: 'tool', content: '' }, call));
        closeOpen();
        S.status = 'tool';
        break;
      }
      case 'tool_result': applyToolResult(ev); break;
      case 'model_switch': if (ev.role) S.models.activeRole = ev.role; break;
      case 'models':
        if (ev.flash) S.models.flash = ev.flash;
        if (ev.pro) S.models.pro = ev.pro;
        if (ev.role) S.models.activeRole = ev.role;
        break;
      case 'plan':
        if (ev.planKind === 'createplan') S.step = list(ev.plan);
        else S.plan = list(ev.plan);
        break;
      case 'plan_status': applyPlanStatus(ev); break;
      case 'usage': S.usage = ev.usage || null; break;
      case 'done': endTurn('idle'); break;
      case 'error': endTurn('error'); break;
      case 'review_request': S.reviewPending = { name: ev.name || '', args: ev.args || '' }; break;
      case 'review_resolved': S.reviewPending = null; break;
      case 'ask_request': setAsk(list(ev.questions)); break;
      case 'ask_resolved': setAsk(null); break;
      case 'queued': S.queued = list(ev.queued); break;
      case 'interrupted':
        S.reviewPending = null;
        setAsk(null);
        S.queued = [];
        endTurn('idle');
        break;
      case 'notice': showToast(ev.text || ''); break;
      case 'show_thinking':
        S.showThinking = ev.text === 'on';
        if (!S.showThinking) S.openThinkingIdx = -1;
        break;
      case 'balance': S.balance = ev.text || ''; break;
      case 'sessions': S.sessions = list(ev.sessions); break;
      case 'session_loaded':
        S.messages = list(ev.messages);
        S.plan = []; S.step = []; S.toolCalls = [];
        S.usage = null; S.reviewPending = null; S.queued = [];
        S.streaming = false;
        closeOpen();
        S.status = 'idle';
        S.turnStart = 0;
        S.turnElapsed = 0;
        break;
      default: break;
    }
    scrollDown(false);
  }

  // Why the panel refuses this page, in the panel's language: its refusal
  // carries the language, the one thing it tells a page without the token.
  // Any other failure (too many pages open, the panel moving) is retried.
  function explainRefusal() {
    fetch('/api/state', { headers: authHeaders() }).then((r) => {
      if (r.status !== 403) return setTimeout(connect, 2000);
      const lang = r.headers.get('Content-Language');
      if (lang && lang in I18N) S.lang = lang;
      S.denied = TOKEN ? 'wrong' : 'missing';
    }).catch(() => setTimeout(connect, 2000));
  }

  function connect() {
    if (!TOKEN) return explainRefusal();
    // An event stream cannot send headers: its token travels in the query.
    const es = new EventSource('/api/events?t=' + encodeURIComponent(TOKEN));
    // Deltas are applied together once per animation frame (or after 16 ms
    // where frames are not drawn): the view is rendered once for all the
    // pieces that arrived since the last frame, not once for each. A frame
    // takes at most FRAME_TEXT characters of streamed text, so that a burst
    // is spread over frames and the page keeps answering.
    const FRAME_TEXT = 4096;
    const queued = [];
    let frame = 0;
    let timer = 0;
    function schedule() {
      if (frame || timer) return;
      frame = requestAnimationFrame(applyQueued);
      timer = setTimeout(applyQueued, 16);
    }
    function applyQueued() {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
      frame = 0;
      timer = 0;
      let text = 0;
      let n = 0;
      while (n < queued.length && text < FRAME_TEXT) text += (queued[n++].text || '').length;
      for (const ev of queued.splice(0, n)) applyEvent(ev);
      if (queued.length) schedule();
    }
    function applyAll() {
      while (queued.length) applyQueued();
    }
    es.addEventListener('snapshot', (e) => {
      applyAll();
      S.connected = true;
      applySnapshot(JSON.parse(e.data));
    });
    es.addEventListener('delta', (e) => {
      queued.push(JSON.parse(e.data));
      schedule();
    });
    // The browser reconnects by itself after a lost connection, and the new
    // stream starts with a snapshot; after a refusal it gives up.
    es.onerror = () => {
      S.connected = false;
      if (es.readyState !== EventSource.CLOSED) return;
      es.close();
      explainRefusal();
    };
  }

  // ---- actions -----------------------------------------------------------

  let toastTimer = 0;
  function showToast(msg) {
    S.toast = msg;
    clearTimeout(toastTimer);
    toastTimer = setTimeout(() => { S.toast = ''; }, 3500);
  }

  let inputEl = null;
  function fitInput() {
    if (!inputEl) return;
    inputEl.style.height = 'auto';
    inputEl.style.height = Math.min(inputEl.scrollHeight, 200) + 'px';
  }

  function send() {
    const txt = S.input.trim();
    if (!txt) return;
    S.input = '';
    S.mention.active = false;
    if (inputEl) inputEl.style.height = '';
    scrollDown(true);
    post('/api/input', { text: txt });
  }
  function review(approve) { post('/api/review', { approve }); }
  function interrupt() {
    S.streaming = false;
    post('/api/interrupt');
  }
  function submitAsk() {
    const qs = S.askPending || [];
    const answer = askAnswer(qs, S.askSel);
    S.messages.push({ role: 'ask-record', content: askRecord(qs, S.askSel, false) });
    setAsk(null);
    scrollDown(true);
    post('/api/ask-answer', { answer });
  }
  function cancelAsk() {
    S.messages.push({ role: 'ask-record', content: askRecord(S.askPending || [], S.askSel, true) });
    setAsk(null);
    scrollDown(true);
    post('/api/ask-answer', { answer: '' });
  }
  function chooseOption(qi, oi, multiple, on) {
    const row = S.askSel[qi];
    if (!multiple) row.fill(false);
    row[oi] = on;
  }

  function switchSession(s) {
    if (!S.streaming) post('/api/switch', { id: s.id });
  }
  function renameSession(s) {
    S.menuOpen = null;
    S.promptBox = {
      title: t('session.rename.prompt'), value: s.title || '', placeholder: '',
      onOk: (v) => { if (v.trim()) post('/api/session-rename', { id: s.id, title: v.trim() }); },
    };
  }
  function deleteSession(s) {
    S.menuOpen = null;
    if (s.id === 'default') return showToast(t('session.delete.default_hint'));
    S.confirmBox = { text: t('session.delete.confirm'), danger: true, onYes: () => post('/api/session-delete', { id: s.id }) };
  }

  function togglePane(key, storeKey) {
    S[key] = !S[key];
    store(storeKey, S[key]);
  }

  // @-file picker
  function currentRows() {
    return S.mention.active ? mentionRows(S.mentionFiles, S.mention.query) : [];
  }
  function updateMention(typed) {
    if (typed) S.mention.hidden = false;
    const m = !inputEl || S.mention.hidden ? null : mentionAt(S.input, inputEl.selectionStart);
    if (!m) { S.mention.active = false; return; }
    Object.assign(S.mention, { active: true, query: m.query, start: m.start, end: m.end });
    if (!S.mentionFilesLoaded) {
      S.mentionFilesLoaded = true;
      getJSON('/api/files').then((l) => { S.mentionFiles = list(l).filter((f) => typeof f === 'string'); }).catch(() => {});
    }
    const n = currentRows().length;
    if (S.mention.idx >= n) S.mention.idx = Math.max(0, n - 1);
  }
  function pickMention(row, keepOpenForDir) {
    const dir = keepOpenForDir && row.endsWith('/');
    const insert = '@' + row + (dir ? '' : ' ');
    const caret = S.mention.start + insert.length;
    S.input = S.input.slice(0, S.mention.start) + insert + S.input.slice(S.mention.end);
    S.mention.idx = 0;
    S.mention.active = false;
    nextTick(() => {
      if (!inputEl) return;
      inputEl.focus();
      inputEl.setSelectionRange(caret, caret);
      if (dir) updateMention(false);
      fitInput();
    });
  }
  function onInputKey(e) {
    const rows = currentRows();
    if (rows.length) {
      const m = S.mention;
      if (e.key === 'ArrowDown') { e.preventDefault(); m.idx = Math.min(m.idx + 1, rows.length - 1); return; }
      if (e.key === 'ArrowUp') { e.preventDefault(); m.idx = Math.max(m.idx - 1, 0); return; }
      if (e.key === 'Enter') { e.preventDefault(); pickMention(rows[m.idx], false); return; }
      if (e.key === 'Tab') { e.preventDefault(); pickMention(rows[m.idx], true); return; }
      if (e.key === 'Escape') { e.preventDefault(); m.hidden = true; m.active = false; return; }
    }
    if (e.key === 'Enter' && !e.shiftKey && !e.isComposing && e.keyCode !== 229) {
      e.preventDefault();
      send();
    }
  }

  // MCP and skill dialogs
  function loadMcp() { getJSON('/api/mcp-list').then((l) => { S.mcpList = list(l); }).catch(() => { S.mcpList = []; }); }
  function openMcp() { S.mcpShow = true; loadMcp(); }
  function deleteMcp(name) { post('/api/mcp-delete', { name }); setTimeout(loadMcp, 300); }
  function addMcp() {
    const f = S.mcpForm;
    const v = { name: f.name.trim(), command: f.command.trim(), args: f.args.trim(), url: f.url.trim() };
    if (!v.name || (!v.command && !v.url)) return;
    post('/api/mcp-add', v);
    S.mcpForm = { name: '', command: '', args: '', url: '' };
    setTimeout(loadMcp, 500);
  }

  function loadSkills() { getJSON('/api/skill-list').then((l) => { S.skillList = list(l); }).catch(() => { S.skillList = []; }); }
  function openSkills() {
    Object.assign(S, {
      skillShow: true, skillTab: 'installed', skillQuery: '', skillResults: [], skillSearched: false,
      skillSearching: false, skillMsg: '', skillErr: false,
    });
    loadSkills();
  }
  function deleteSkill(name) { post('/api/skill-delete', { name }); setTimeout(loadSkills, 200); }
  function searchSkills() {
    const q = S.skillQuery.trim();
    if (S.skillSearching || !q) return;
    S.skillSearching = true;
    S.skillMsg = '';
    postForJSON('/api/skill-search', { query: q }).then((d) => {
      S.skillResults = list(d && d.results);
      if (d && d.error) { S.skillMsg = '搜索失败: ' + d.error; S.skillErr = true; }
      S.skillSearched = true;
    }).catch(() => {
      S.skillResults = [];
      S.skillMsg = '搜索失败';
      S.skillErr = true;
    }).finally(() => { S.skillSearching = false; });
  }
  function install(url, body, asked) {
    if (S.skillInstalling) return;
    S.skillInstalling = true;
    S.skillMsg = '';
    postForJSON(url, body).then((d) => {
      if (d && d.ok) {
        S.skillMsg = '已安装: ' + (d.name || asked);
        S.skillErr = false;
        loadSkills();
      } else {
        S.skillMsg = d && d.error ? '失败: ' + d.error : '失败';
        S.skillErr = true;
      }
    }).catch(() => { S.skillMsg = '失败'; S.skillErr = true; })
      .finally(() => { S.skillInstalling = false; });
  }
  function installFromSrc() {
    const src = S.skillForm.src.trim();
    if (!src) return;
    install('/api/skill-install', { src }, src);
    S.skillForm.src = '';
  }
  function installFromSource(r) {
    install('/api/skill-install-source', { sourceId: r.sourceId || '', remoteRef: r.remoteRef || '' }, r.name || '');
  }

  // Exposed to the view and to the page's own tests in a browser.
  window.mivraPage = {
    S, t, fmtElapsed, mainArg, mentionAt, mentionRows, askAnswer, askRecord, cacheText, markdownHTML, markdownParts, plainParts,
    appendText, planIcon, toolIcon, doneCount, send, review, interrupt, submitAsk, cancelAsk, chooseOption,
    switchSession, renameSession, deleteSession, togglePane, currentRows, updateMention, pickMention,
    onInputKey, fitInput, openMcp, deleteMcp, addMcp, openSkills, deleteSkill, searchSkills,
    installFromSrc, installFromSource, post, OPTIONS, REPO_URL, markdownLimits: window.mivraMarkdown.limits,
    drawnHTML: window.mivraMarkdown.drawnHTML,
    setTranscript: (el) => { transcriptEl = el; },
    setInput: (el) => { inputEl = el; },
  };

  // A paced answer asks to be drawn again once its pause is over.
  window.mivraMarkdown.onLater = () => { S.redraw++; };

  // The elapsed-time refresh runs only while a turn streams.
  let ticker = 0;
  watch(() => S.streaming, (on) => {
    clearInterval(ticker);
    if (on) ticker = setInterval(() => { S.nowTick = Date.now(); }, 250);
  });
  document.addEventListener('click', () => { S.menuOpen = null; });

  window.addEventListener('DOMContentLoaded', () => {
    createApp({ render: () => window.mivraView(h) }).mount('#app');
    connect();
  });
})();
