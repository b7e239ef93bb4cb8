// Model Markdown as sanitised HTML for the page: a whole text at once
// (markdownHTML), and an answer that grows as it streams in parts whose cost
// follows what arrived (markdownParts). This is the one path by which model
// text becomes HTML, and all of it passes through DOMPurify.
'use strict';
(function () {
  const API = { onLater: null };
  const LIMITS = {
    text: 512,    // an open paragraph's tail is cut once it passes twice this many characters
    frameMs: 16,  // drawing that takes longer is paced
  };

  // Rendered Markdown by source text: closed entries never change, so only
  // the entry that receives streamed text is parsed again.
  // Model text gets no forms, inputs, styles, SVG, MathML, media or images
  // from elsewhere, whatever the page's policy would also stop: nothing in
  // it may fetch anything.
  const PURIFY = {
    USE_PROFILES: { html: true },
    FORBID_TAGS: ['form', 'input', 'button', 'textarea', 'select', 'option', 'style',
      'picture', 'source', 'video', 'audio', 'track'],
    FORBID_ATTR: ['style', 'srcset', 'poster', 'background'],
  };
  DOMPurify.addHook('afterSanitizeAttributes', (node) => {
    if (!node.hasAttribute || !node.hasAttribute('src')) return;
    if (node.tagName !== 'IMG' || !/^data:image\//i.test(node.getAttribute('src') || '')) node.removeAttribute('src');
  });

  // Raw HTML in model text keeps only its plain formatting in whole tags.
  // Any other '<' (a comment, <style>, <title>, <xmp>, <noscript>, a tag cut
  // off, an unknown element) would hide the text after it, or show another
  // text once the answer is rendered whole: it is shown as the character it
  // is, as the terminal shows it.
  const SAFE_TAGS = new Set(('a abbr b bdi bdo blockquote br caption center cite code dd del details dfn div dl dt ' +
    'em figcaption figure font h1 h2 h3 h4 h5 h6 hr i img ins kbd li mark ol p pre q rp rt ruby s samp small ' +
    'span strong sub summary sup table tbody td tfoot th thead time tr tt u ul var wbr').split(' '));
  const WHOLE_TAG = /<(\/?)([A-Za-z][A-Za-z0-9-]*)(?:\s+[A-Za-z_:][\w.:-]*(?:\s*=\s*(?:[^\s"'=<>`]+|'[^']*'|"[^"]*"))?)*\s*\/?>/y;
  function plainFormatting(html) {
    let out = '';
    let from = 0;
    for (let i = html.indexOf('<'); i >= 0; i = html.indexOf('<', i + 1)) {
      if (!/[A-Za-z/!?]/.test(html.charAt(i + 1))) continue;  // a '<' that opens nothing is text
      WHOLE_TAG.lastIndex = i;
      const m = WHOLE_TAG.exec(html);
      if (m && SAFE_TAGS.has(m[2].toLowerCase())) {
        i += m[0].length - 1;
        continue;
      }
      out += html.slice(from, i) + '&lt;';
      from = i + 1;
    }
    return out + html.slice(from);
  }
  // The page's one set of Markdown options: lexer and parser are called
  // without options of their own, so these (and the renderer) always apply.
  marked.use({
    breaks: true,
    gfm: true,
    async: false,
    renderer: {
      html(tok) { return plainFormatting(tok.text); },
    },
  });

  // A fenced code block as marked renders it: escaped text in <pre><code>,
  // with nothing else in it. Made from our own escaping, it needs no
  // sanitising, which for a long block would hold the page for seconds.
  const CODE_HTML = /^(<pre><code(?: class="language-[^"<>]*")?>)([^<]*)(<\/code><\/pre>\n?)$/;
  // Long code is cut at line ends into pieces of about PIECE characters, each
  // a block the browser lays out only while it is in view (styles.css).
  const PIECE = 16384;
  function piecedCode(m) {
    const body = m[2];
    if (body.length <= PIECE) return m[0];
    let out = m[1];
    for (let at = 0; at < body.length;) {
      const nl = body.indexOf('\n', at + PIECE);
      const end = nl < 0 ? body.length : nl + 1;
      out += '<span class="piece">' + body.slice(at, end) + '</span>';
      at = end;
    }
    return out + m[3];
  }
  // Sanitised HTML of Markdown src; null when it cannot be parsed (shown as
  // plain text then). Runs of blocks other than code are sanitised together,
  // so raw HTML nests as it would in one piece.
  function sanitized(src) {
    try {
      const tokens = marked.lexer(src);
      let html = '';
      let run = [];
      const flush = () => {
        if (!run.length) return;
        run.links = tokens.links;
        html += DOMPurify.sanitize(marked.parser(run), PURIFY);
        run = [];
      };
      for (const tok of tokens) {
        const code = tok.type === 'code' ? CODE_HTML.exec(marked.parser(Object.assign([tok], { links: tokens.links }))) : null;
        if (code) {
          flush();
          html += piecedCode(code);
        } else {
          run.push(tok);
        }
      }
      flush();
      return html;
    } catch (e) {
      return null;
    }
  }
  const mdCache = new Map();
  function markdownHTML(src) {
    if (mdCache.has(src)) return mdCache.get(src);
    const html = sanitized(src);
    if (mdCache.size > 400) mdCache.clear();
    mdCache.set(src, html);
    return html;
  }

  // A message that grows as it streams, rendered at a cost that follows what
  // arrived: its blocks before the last one are closed once a later block
  // starts on a whole line (the lexer never changes them after that), so
  // their HTML is made once and kept, and only the open block is parsed and
  // sanitised again. Link reference definitions reach back to earlier
  // blocks: a message that may hold one is rendered whole.
  const grown = new WeakMap();
  // Where the blocks of src still open begin: the start of the last token
  // that starts on a line already ended; 0 when nothing is closed yet. links:
  // src defines a link reference, which blocks before it may use. lone: the
  // type of what stays open when it is one block (and blank lines after it).
  function openFrom(src) {
    let tokens;
    try {
      tokens = marked.lexer(src);
    } catch (e) {
      return { cut: 0, links: false, lone: '' };
    }
    const links = Object.keys(tokens.links || {}).length > 0;
    const ended = src.lastIndexOf('\n') + 1;
    let at = 0;
    let cut = 0;
    let last = 0;
    for (let k = 0; k < tokens.length; k++) {
      const t = tokens[k];
      // Raw that does not retrace the text places nothing after it: keep all
      // open. The last token's places nothing (a list's ends in a line end the
      // text may lack).
      if (k < tokens.length - 1 && !src.startsWith(t.raw, at)) return { cut, links, lone: '' };
      if (t.type !== 'space' && at > 0 && at < ended) {
        cut = at;
        last = k;
      }
      at += t.raw.length;
    }
    const one = tokens.length > 0 && tokens.slice(last + 1).every((t) => t.type === 'space');
    return { cut, links, lone: one ? tokens[last].type : '' };
  }

  // The open block when it is a fenced code block whose closing fence has not
  // come: its finished lines can no longer change, so they are kept as text
  // in pieces of about PIECE characters that the view sets once, and a frame
  // costs the last line, whatever the block's length. null otherwise.
  const FENCE = /^( {0,3})(`{3,}(?=[^`\n]*\n)|~{3,})([^\n]*)\n/;
  function closesFence(line, f) {
    const m = /^ {0,3}(`{3,}|~{3,})[ \t]*$/.exec(line);
    return !!m && m[1][0] === f.mark[0] && m[1].length >= f.mark.length;
  }
  // As marked takes the fence's indentation off each line of its code.
  function unindent(line, n) {
    const lead = /^\s*/.exec(line)[0].length;
    return n && lead >= n ? line.slice(n) : line;
  }
  function openFence(st) {
    const at = st.at;
    if (st.fence && st.fence.at !== at) st.fence = null;
    if (!st.fence) {
      // What the first line of the open blocks opens is known once it ends.
      if (st.plain === at) return null;
      const nl = firstLineEnd(st);
      if (nl < 0) return null;
      st.plain = at;
      const m = FENCE.exec(textRange(st, at, nl + 1));
      if (!m) return null;
      const lang = m[3].trim().split(/\s/)[0].replace(/\\([!-/:-@[-`{-~])/g, '$1');
      st.fence = { at, indent: m[1].length, mark: m[2], lang, pieces: [], done: at + m[0].length, shut: false };
    }
    const f = st.fence;
    if (f.shut) return null;
    const text = textFrom(st, f.done);
    const ended = text.lastIndexOf('\n') + 1;
    let done = 0;
    while (done < ended) {
      const nl = text.indexOf('\n', done);
      const line = text.slice(done, nl);
      if (closesFence(line, f)) {
        f.shut = true;
        break;
      }
      const kept = unindent(line, f.indent) + '\n';
      const last = f.pieces.length - 1;
      if (last >= 0 && f.pieces[last].length < PIECE) f.pieces[last] += kept;
      else f.pieces.push(kept);
      done = nl + 1;
    }
    f.done += done;
    const tail = text.slice(done);
    if (f.shut || closesFence(tail, f)) return null;
    hold(st, f.done);
    return { lang: f.lang, pieces: f.pieces, tail: unindent(tail, f.indent) };
  }

  function markdownParts(msg, final) {
    let st = grown.get(msg);
    if (!st || !takeIn(st, msg)) {
      st = fresh(msg);
      grown.set(msg, st);
    }
    // A message no longer growing is drawn once, not again on each render of the page.
    if (final && st.done) return st.done;
    if (!final && st.pace && performance.now() < st.pace.until) return st.pace.drawn;
    const began = performance.now();
    const drawn = drawParts(st, msg, final);
    pace(st, drawn, performance.now() - began, final);
    st.done = final ? drawn : null;
    return drawn;
  }

  // ---- the text a growing message is read from ------------------------------
  //
  // An answer grows by appending to its content, which the engine keeps as a
  // chain of the pieces appended; the first string operation on it copies
  // the whole answer into one string, on every frame. So the pieces are also
  // handed here as they arrive (appendText), and a frame joins only those to
  // the text it reads: the open blocks' text from st.at (where the closed
  // parts end), as the stretch a kept paragraph, list or code block no longer
  // reads (held, joined again only when the block is drawn whole from its
  // start) and the rest from st.mark (win), read again each frame.
  function fresh(msg) {
    const src = msg.content;
    return { at: 0, len: src.length, mark: 0, held: [], win: src, feed: [], nl: null, plain: -1,
      whole: src.includes('\r'), parts: [], fence: null, para: null, list: null, quote: null, pace: null, done: null };
  }

  // Appends txt to the message's content, keeping it for the next drawing.
  function appendText(msg, txt) {
    if (!txt) return;
    msg.content += txt;
    const st = grown.get(msg) || plainGrown.get(msg);
    if (st) st.feed.push(txt);
  }

  // Takes in the pieces that arrived since the last drawing; false when the
  // content is not what they add up to (it was set some other way).
  function takeIn(st, msg) {
    if (st.feed.length) {
      const added = st.feed.join('');
      st.feed = [];
      st.win += added;
      st.len += added.length;
      if (added.includes('\r')) st.whole = true;
      st.done = null;
    }
    return st.len === msg.content.length;
  }

  function unhold(st) {
    if (!st.held.length) return;
    st.win = st.held.join('') + st.win;
    st.held = [];
    st.mark = st.at;
  }
  // The text from x, at or after st.at, to the end.
  function textFrom(st, x) {
    if (x < st.mark) unhold(st);
    return x === st.mark ? st.win : st.win.slice(x - st.mark);
  }
  function textRange(st, a, b) {
    if (a < st.mark) unhold(st);
    return st.win.slice(a - st.mark, b - st.mark);
  }
  // The text before x is no longer read each frame.
  function hold(st, x) {
    if (x <= st.mark) return;
    st.held.push(st.win.slice(0, x - st.mark));
    st.win = st.win.slice(x - st.mark);
    st.mark = x;
  }
  // The blocks before x are closed into the parts: their text is not read again.
  function closeTo(st, x) {
    if (x < st.mark) unhold(st);
    st.win = st.win.slice(x - st.mark);
    st.held = [];
    st.mark = st.at = x;
  }
  // Where the first line from st.at ends (-1: not yet), reading each character once.
  function firstLineEnd(st) {
    if (!st.nl || st.nl.at !== st.at) st.nl = { at: st.at, seen: st.at, end: -1 };
    const n = st.nl;
    if (n.end < 0) {
      const i = textFrom(st, n.seen).indexOf('\n');
      n.end = i < 0 ? -1 : n.seen + i;
      n.seen = st.len;
    }
    return n.end;
  }

  // ---- plain text that grows (a thinking segment) ---------------------------
  //
  // Kept pieces of about PLAIN characters, each set once, and the tail, set
  // again each frame. A piece that starts a line and ends one is a block the
  // browser lays out only while in view (styles.css). A long line is cut
  // where the browser started a line when it drew the tail (the view
  // measures it): lines are filled one after another, so a block ending
  // there breaks the text as the whole text breaks, and the next block
  // starts a line as it does. Lines before the tail's last one no longer
  // move as text is added (a word that grows stays on the line it started).
  // Where the browser drew no such line (the tail not laid out, or one line
  // that does not wrap), a cut inside a long line, after a space where one
  // is near, runs inline on to the next line start, so that lines wrap as
  // they do in the whole text; such a cut never parts a character from the
  // marks or joiners that follow it (unless they run on for thousands).
  const plainGrown = new WeakMap();
  const PLAIN = 4096;
  const JOINED = /^[\p{M}\p{Emoji_Modifier}\u200c\u200d\ufe0e\ufe0f]/u;

  function plainParts(msg) {
    let st = plainGrown.get(msg);
    if (st && st.feed.length) {
      const added = st.feed.join('');
      st.feed = [];
      st.tail += added;
      st.len += added.length;
    }
    if (!st || st.len !== msg.content.length) {
      st = { len: msg.content.length, feed: [], pieces: [], tail: msg.content, base: 0, line: true,
        starts: [], width: 0, blind: false };
      plainGrown.set(msg, st);
    }
    while (st.tail.length >= 2 * PLAIN && keepPlain(st)) { /* keep while long */ }
    const measure = st.tail.length >= 2 * PLAIN ? (el) => measureLines(msg, st, el) : null;
    return { pieces: st.pieces, tail: st.tail, block: st.line, measure };
  }

  // Keeps the start of the tail as a piece; false when it waits for the view
  // to measure where the browser starts the lines of a long line.
  function keepPlain(st) {
    const t = st.tail;
    let c = t.lastIndexOf('\n', PLAIN - 1) + 1;
    if (c <= PLAIN / 2) {
      while (st.starts.length && st.starts[0] - st.base <= PLAIN / 4) st.starts.shift();
      if (st.starts.length && st.starts[0] - st.base < t.length) return cut(st, st.starts.shift() - st.base, true);
      // Waits for the view unless it found nothing to measure, or the tail grows out of bounds.
      if (t.length < 4 * PLAIN || (!st.blind && t.length < 64 * PLAIN)) return false;
    }
    if (c <= PLAIN / 2) c = t.lastIndexOf(' ', PLAIN - 1) + 1;
    if (c <= PLAIN / 2) c = PLAIN;
    let k = c;
    while (k > PLAIN / 2 && (t.charCodeAt(k - 1) === 0x200d || (t.charCodeAt(k) & 0xfc00) === 0xdc00 ||
                             JOINED.test(t.slice(k, k + 2)))) k--;
    // A run of marks too long to step over is cut where it is, but never inside a pair.
    if (k > PLAIN / 2) c = k;
    else if ((t.charCodeAt(c) & 0xfc00) === 0xdc00) c--;
    return cut(st, c, t.charCodeAt(c - 1) === 10);
  }

  // Keeps the tail's first c characters; starts: the rest starts a line.
  function cut(st, c, starts) {
    const text = st.tail.slice(0, c);
    st.pieces.push({ text, block: st.line && starts, wrap: starts && !text.endsWith('\n') });
    st.line = starts;
    st.tail = st.tail.slice(c);
    st.base += c;
    return true;
  }

  // Notes where the browser started lines in the tail as drawn in el (its
  // element, holding its text alone), about every PLAIN characters, up to
  // the start of its last line. Pieces cut where lines started at another
  // width would break lines the whole text does not: then the segment is
  // cut afresh.
  function measureLines(msg, st, el) {
    const node = el && el.firstChild;
    const box = el && el.parentNode;
    if (!node || node.nodeType !== 3 || node.data !== st.tail || !box) return;
    const width = box.clientWidth;
    if (st.width && width !== st.width) {
      st.starts = [];
      if (st.pieces.some((p) => p.wrap)) {
        plainGrown.delete(msg);
        if (API.onLater) API.onLater();
        return;
      }
    }
    st.width = width;
    const range = document.createRange();
    const rect = (i) => {
      range.setStart(node, i);
      range.setEnd(node, i + 1);
      const r = range.getClientRects();
      return r.length ? r[0] : null;
    };
    // Where the line holding character at starts; -1 when that is not known.
    // Characters of one line share its top, give or take a glyph's own ascent.
    const lineStart = (at, from) => {
      const mark = rect(at);
      if (!mark || !mark.height) return -1;
      const y = mark.top - mark.height / 2;
      let lo = from;
      for (let hi = at; lo < hi;) {
        const mid = (lo + hi) >> 1;
        const r = rect(mid);
        if (r && r.top < y) lo = mid + 1;
        else hi = mid;
      }
      const before = lo > 0 ? rect(lo - 1) : null;
      return rect(lo) && before && before.top < y ? lo : -1;
    };
    const last = lineStart(node.length - 1, 0);
    const starts = [];
    for (let at = PLAIN, from = 0; at < last; at += PLAIN) {
      const s = lineStart(at, from);
      if (s > from && s <= last) starts.push(st.base + s);
      if (s > from) from = s;
    }
    st.blind = !starts.length;
    st.starts = starts;
  }

  // The backstop where kept parts cannot bound a frame (a long list item, a
  // quote's long last block, a paragraph with a stray '*'): an open block
  // whose drawing took longer than a frame is drawn again only after three
  // times as long, so that drawing takes at most about a quarter of the
  // page's time. A timer asks for that drawing, as no new text may come to
  // ask for it.
  function pace(st, drawn, cost, final) {
    st.pace = null;
    if (final || cost <= LIMITS.frameMs) return;
    st.pace = { drawn, until: performance.now() + 3 * cost };
    setTimeout(() => { if (API.onLater) API.onLater(); }, Math.ceil(3 * cost) + 1);
  }

  function drawParts(st, msg, final) {
    const whole = () => {
      st.whole = true;
      return { parts: [], open: markdownHTML(msg.content) };
    };
    if (st.whole) return whole();
    const code = openFence(st);
    if (code) return { parts: st.parts, open: '', code };
    const para = openPara(st, final);
    if (para === WHOLE) return whole();
    if (para && !final) return { parts: st.parts, open: '', para };
    if (para) return { parts: st.parts, open: openHTML({ para }) };
    const list = openList(st, final);
    if (list === WHOLE) return whole();
    if (list && !final) return { parts: st.parts, open: '', list };
    if (list) return { parts: st.parts, open: openHTML({ list }) };
    const quote = openQuote(st, final);
    if (quote === WHOLE) return whole();
    if (quote && !final) return { parts: st.parts, open: '', quote };
    if (quote) return { parts: st.parts, open: openHTML({ quote }) };
    let rest = textFrom(st, st.at);
    const { cut, links, lone } = openFrom(rest);
    if (links) return whole();
    if (cut > 0) {
      const html = sanitized(rest.slice(0, cut));
      if (html === null) return whole();
      st.parts.push(html);
      closeTo(st, st.at + cut);
      rest = rest.slice(cut);
    }
    const at = st.at;
    if (lone === 'paragraph') st.para = { at, kept: at, joint: '', pipe: false, pieces: [], retry: 0 };
    if (lone === 'list') st.list = { at, kept: at, items: [], open: '', loose: false, bullet: '', retry: 0 };
    if (lone === 'blockquote') st.quote = { at, kept: at, pieces: [], retry: 0, inner: null, inward: 0 };
    return { parts: st.parts, open: rest ? sanitized(rest) : '' };
  }

  // The HTML a drawing stands for: its parts and its open blocks in one.
  function drawnHTML(r) {
    return r.parts.join('') + openHTML(r);
  }
  function openHTML(r) {
    const { para, list, quote } = r;
    if (para) return '<p>' + para.pieces.join('') + para.tail + '</p>\n' + para.after;
    if (list) return list.open + list.items.join('') + list.tail + list.close + list.after;
    if (quote) {
      const body = quote.inner ? drawnHTML(quote.inner) : quote.tail;
      return QUOTE[0] + quote.pieces.join('') + body + QUOTE[1] + quote.after;
    }
    return r.open;
  }

  // ---- an open paragraph, kept in parts -----------------------------------
  //
  // A long paragraph still being written is kept as the sanitised HTML of its
  // settled start, in pieces, and its tail, drawn again each frame. A start is
  // settled where the rest can no longer change it: it ends at a line end, or
  // after a space, '/' or '=' inside a long line (a base64 line has no other
  // place), and nothing in it is left open for the rest to close: no '*', '_',
  // '~', backtick, bracket or '<' stays plain text, no code span holds a
  // backtick, no link spans lines, and it holds no raw HTML, so its HTML has
  // no element open and is sanitised inside a paragraph just as the whole
  // paragraph's would be. The tail is drawn behind a stand-in for the kept
  // start: 'x' and the character the cut came after, so that the tail's text
  // is read as it is read after the kept start (a line break, a space or the
  // same punctuation). The stand-in also keeps the lines of the tail read as
  // lines of a paragraph, so that a tail that turns the paragraph into a
  // heading or table, or that ends it, shows in its tokens.
  const WHOLE = {};             // a link reference definition came: draw the answer whole
  const LOOSE = /[*~`[\]]|<(?! )|(?<![A-Za-z0-9])_|_(?![A-Za-z0-9])/;

  // Whether inline tokens leave nothing open for later text to close.
  function settled(tokens) {
    return tokens.every((t) => {
      switch (t.type) {
        case 'text': return !LOOSE.test(t.raw) && (!t.tokens || settled(t.tokens));
        case 'escape': case 'br': return true;
        case 'codespan': return !t.raw.replace(/^`+|`+$/g, '').includes('`');
        case 'em': case 'strong': case 'del': return settled(t.tokens);
        case 'link': return !t.raw.includes('\n') && settled(t.tokens || []);
        case 'image': return !t.raw.includes('\n');
        default: return false;
      }
    });
  }

  // The sanitised inline HTML of a paragraph token drawn behind stand, with
  // the stand-in's HTML and an ending sentinel taken off; null when the
  // output does not have that shape.
  function paraInline(tok, stand, sentinel) {
    const html = DOMPurify.sanitize(marked.parser(Object.assign([tok], { links: {} })), PURIFY);
    const head = '<p>' + (stand === 'x\n' ? 'x<br>' : stand);
    const foot = sentinel + '</p>\n';
    if (html.length < head.length + foot.length || !html.startsWith(head) || !html.endsWith(foot)) return null;
    return html.slice(head.length, html.length - foot.length);
  }

  // Where the tail may be cut: the last place that ends a line (the next one
  // starting without a blank) or follows a space, '/' or '=' before eight
  // letters or digits, in a run that holds no '@' or ':' and does not start
  // 'www' (an address could span the cut otherwise), on a line without '|'
  // up to the cut (a table's header row counts its cells). -1 when none.
  function cutPoint(p, tail, from) {
    const low = Math.max(LIMITS.text >> 1, tail.length - 8 * LIMITS.text);
    for (let c = from; c > low; c--) {
      const j = tail.charCodeAt(c - 1);
      if (j === 10 ? /[ \t]/.test(tail[c]) : (j !== 32 && j !== 47 && j !== 61) ||
          !/^[A-Za-z0-9]{8}/.test(tail.slice(c, c + 8)) || /^www/i.test(tail.slice(c, c + 3))) continue;
      const line = tail.lastIndexOf('\n', c - 2) + 1;
      if ((line === 0 && p.pipe) || tail.lastIndexOf('|', c - 1) >= line) continue;
      if (j === 10 || !/[@:]|www\./i.test(tail.slice(Math.max(tail.lastIndexOf(' ', c - 1), line - 1) + 1, c))) return c;
    }
    return -1;
  }

  // The sanitised inline HTML of piece, the start of p's tail; null unless it is settled.
  function settledPiece(p, piece) {
    const stand = p.joint ? 'x' + p.joint : '';
    let tokens;
    try {
      tokens = marked.lexer(stand + piece + 'x');
    } catch (e) {
      return null;
    }
    if (tokens.length !== 1 || tokens[0].type !== 'paragraph' || !settled(tokens[0].tokens)) return null;
    return paraInline(tokens[0], stand, 'x');
  }

  // Keeps the settled start of a long tail: the longest of the last few
  // places it may be cut at that leave a settled start.
  function keepPara(p, tail) {
    if (tail.length < 2 * LIMITS.text || tail.length < p.retry) return;
    p.retry = tail.length + LIMITS.text;  // none found: try again only well later
    for (let tries = 0, c = tail.length - 16; tries < 3; tries++, c--) {
      c = cutPoint(p, tail, c);
      if (c < 0) return;
      const piece = tail.slice(0, c);
      const html = settledPiece(p, piece);
      if (html === null) continue;
      const nl = piece.lastIndexOf('\n');
      p.pipe = (nl < 0 && p.pipe) || piece.slice(nl + 1).includes('|');
      // Pieces grow to about PIECE characters, so that the view holds few.
      const last = p.pieces.length - 1;
      if (last >= 0 && p.pieces[last].length < PIECE) p.pieces[last] += html;
      else p.pieces.push(html);
      p.kept += c;
      p.joint = piece[c - 1];
      p.retry = 0;
      return;
    }
  }

  // The paragraph's tail drawn behind its stand-in: the tokens of the stand-in
  // and tail, the tail's inline HTML, and where the first block after the
  // paragraph starts (-1: none yet); null when the tail does not read as the
  // rest of one paragraph; WHOLE when it defines a link reference.
  function readTail(p, tail) {
    const stand = p.joint ? 'x' + p.joint : '';
    const w = stand + tail;
    const tokens = lexOpen(w, 'paragraph');
    if (tokens === null || tokens === WHOLE) return tokens;
    const first = tokens[0];
    const inline = paraInline(first, stand, '');
    const next = firstAfter(tokens, w);
    return inline === null || next === null ? null : { w, stand, inline, next };
  }

  // The tokens of w when the first is a block of type that starts w; WHOLE
  // when w defines a link reference; null otherwise.
  function lexOpen(w, type) {
    let tokens;
    try {
      tokens = marked.lexer(w);
    } catch (e) {
      return null;
    }
    if (Object.keys(tokens.links || {}).length) return WHOLE;
    // A block the text ends in may not retrace it (a list's raw text ends in a
    // line end the text lacks): nothing comes after it to be placed.
    const placed = tokens.length === 1 || (tokens.length > 1 && w.startsWith(tokens[0].raw));
    return placed && tokens[0].type === type ? tokens : null;
  }

  // Where the first block after tokens[0] starts in w: -1 when none comes
  // yet; null when the tokens do not retrace w.
  function firstAfter(tokens, w) {
    for (let k = 1, at = tokens[0].raw.length; k < tokens.length; at += tokens[k++].raw.length) {
      if (!w.startsWith(tokens[k].raw, at)) return null;
      if (tokens[k].type !== 'space') return at;
    }
    return -1;
  }

  // The open paragraph of st drawn from its kept pieces and its tail: null
  // when there is none, or when it ended (then it is closed into the parts)
  // or turned into another block (then it is dropped, to be drawn whole from
  // its start); WHOLE when a link reference definition came.
  function openPara(st, final) {
    const p = st.para;
    if (p && p.at === st.at) {
      // A piece is kept before the tail is read: a frame reads each character
      // once. A paragraph no longer growing keeps none: it is drawn once.
      if (!final) keepPara(p, textFrom(st, p.kept));
      hold(st, p.kept);
      const r = readTail(p, textFrom(st, p.kept));
      if (r === WHOLE) return WHOLE;
      if (r && r.next >= 0 && r.next < r.w.lastIndexOf('\n') + 1) {
        // A block after it starts on an ended line: the paragraph is closed.
        st.parts.push('<p>' + p.pieces.join('') + r.inline + '</p>\n');
        closeTo(st, p.kept + r.next - r.stand.length);
      } else if (r) {
        const after = r.next >= 0 ? sanitized(r.w.slice(r.next)) : '';
        if (after !== null) return { pieces: p.pieces, tail: r.inline, after };
      }
    }
    st.para = null;
    return null;
  }

  // ---- an open list, kept by items -----------------------------------------
  //
  // A long list still being written keeps the sanitised HTML of its items but
  // the last: later text cannot change an item another one follows, except by
  // making the list loose (a blank line between items), which draws it whole
  // once more. Items with raw HTML are not kept, as their tags could reach
  // past them. The rest is drawn behind a stand-in item with the list's own
  // marker and looseness, which keeps it read as more items of the same list.
  const BULLET = /^ {0,3}([*+-]|\d{1,9}[.)])/;

  function listStand(l) {
    return l.kept === l.at ? '' : l.bullet + ' x\n' + (l.loose ? '\n' : '');
  }

  // The sanitised HTML of a list token without its opening and closing tags
  // and the stand-in item: { open, body, close }; null for another shape.
  function listBody(list, stand) {
    const html = DOMPurify.sanitize(marked.parser(Object.assign([list], { links: {} })), PURIFY);
    const open = html.slice(0, html.indexOf('\n') + 1);
    const close = list.ordered ? '</ol>\n' : '</ul>\n';
    const item = !stand ? '' : list.loose ? '<li><p>x</p>\n</li>\n' : '<li>x</li>\n';
    if (!/^<[ou]l( start="\d+")?>\n$/.test(open) || html.length < open.length + item.length + close.length ||
        !html.startsWith(item, open.length) || !html.endsWith(close)) return null;
    return { open, body: html.slice(open.length + item.length, html.length - close.length), close };
  }

  // The list token of the stand-in and rest of l, and the tokens after it;
  // null unless they read as more items of the same list.
  function lexList(l, w, stand) {
    const tokens = lexOpen(w, 'list');
    if (tokens === null || tokens === WHOLE) return tokens;
    return stand && (tokens[0].loose !== l.loose || tokens[0].items[0].raw !== stand) ? null : tokens;
  }

  function noHTML(tokens) {
    let none = true;
    marked.walkTokens(tokens, (t) => { if (t.type === 'html') none = false; });
    return none;
  }

  // Keeps the items of a long rest but its last, up to the first with raw HTML.
  function keepList(l, tail) {
    if (tail.length < 2 * LIMITS.text || tail.length < l.retry) return;
    l.retry = tail.length + LIMITS.text;  // none kept: try again only well later
    const stand = listStand(l);
    const tokens = lexList(l, stand + tail, stand);
    if (!tokens || tokens === WHOLE) return;
    const list = tokens[0];
    const items = list.items.slice(stand ? 1 : 0, -1);
    let n = 0;
    while (n < items.length && noHTML([items[n]])) n++;
    const raw = items.slice(0, n).map((i) => i.raw).join('');
    if (!n || !tail.startsWith(raw)) return;
    const kept = listBody(Object.assign({}, list, { items: list.items.slice(0, n + (stand ? 1 : 0)) }), stand);
    if (kept === null) return;
    if (!stand) {
      const b = BULLET.exec(tail)[1];
      Object.assign(l, { open: kept.open, loose: list.loose, bullet: /\d/.test(b) ? '1' + b.slice(-1) : b });
    }
    const last = l.items.length - 1;
    if (last >= 0 && l.items[last].length < PIECE) l.items[last] += kept.body;
    else l.items.push(kept.body);
    l.kept += raw.length;
    l.retry = 0;
  }

  // The open list of st drawn from its kept items and the rest, as openPara
  // draws an open paragraph.
  function openList(st, final) {
    const l = st.list;
    if (l && l.at === st.at) {
      if (!final) keepList(l, textFrom(st, l.kept));
      hold(st, l.kept);
      const stand = listStand(l);
      const w = stand + textFrom(st, l.kept);
      const tokens = lexList(l, w, stand);
      if (tokens === WHOLE) return WHOLE;
      const r = tokens && listBody(tokens[0], stand);
      const next = r && firstAfter(tokens, w);
      const open = l.items.length ? l.open : r && r.open;
      if (next === null) {
        // the tokens do not retrace the text: drawn whole from its start
      } else if (next >= 0 && next < w.lastIndexOf('\n') + 1) {
        // A block after it starts on an ended line: the list is closed.
        st.parts.push(open + l.items.join('') + r.body + r.close);
        closeTo(st, l.kept + next - stand.length);
      } else {
        const after = next >= 0 ? sanitized(w.slice(next)) : '';
        if (after !== null) return { open, items: l.items, tail: r.body, close: r.close, after };
      }
    }
    st.list = null;
    return null;
  }

  // ---- an open blockquote, kept by its closed blocks ------------------------
  //
  // A long quote still being written keeps the sanitised HTML of its blocks
  // up to a blank quote line ('>' and nothing else) that a quote line with
  // text follows, where the last block before it is one a blank line ends
  // for good: a paragraph, heading, rule, table or nested quote (a list, code
  // or raw HTML may still go on after it). The blocks after that line start
  // afresh whatever came before, so the rest is drawn as a quote of its own
  // with its tags taken off. A long rest is drawn as the blocks of its lines
  // (below); where it cannot be, its long last block is paced.
  const QUOTE = ['<blockquote>\n', '</blockquote>\n'];
  const QUOTE_GAP = /(?:^|\n) {0,3}>[ \t]*\n(?= {0,3}>[ \t]*\S)/g;
  const ENDED_BY_BLANK = new Set(['paragraph', 'heading', 'hr', 'table', 'blockquote']);

  // The sanitised HTML of a quote token without its own tags; null for another shape.
  function quoteBody(quote) {
    const html = DOMPurify.sanitize(marked.parser(Object.assign([quote], { links: {} })), PURIFY);
    if (html.length < QUOTE[0].length + QUOTE[1].length || !html.startsWith(QUOTE[0]) || !html.endsWith(QUOTE[1])) return null;
    return html.slice(QUOTE[0].length, html.length - QUOTE[1].length);
  }

  // The HTML of the blocks of head, a whole quote up to a blank quote line,
  // when later lines cannot change them; null otherwise.
  function closedQuote(head) {
    const tokens = lexOpen(head, 'blockquote');
    if (!tokens || tokens === WHOLE || tokens.map((t) => t.raw).join('') !== head) return null;
    const inner = tokens[0].tokens.filter((t) => t.type !== 'space');
    if (tokens.length > 1 && tokens.slice(1).some((t) => t.type !== 'space')) return null;
    if (!inner.length || !ENDED_BY_BLANK.has(inner[inner.length - 1].type) || !noHTML(tokens)) return null;
    return quoteBody(tokens[0]);
  }

  // Keeps the blocks of a long rest up to one of its last few blank quote lines.
  function keepQuote(q, tail) {
    if (tail.length < 2 * LIMITS.text || tail.length < q.retry) return;
    q.retry = tail.length + LIMITS.text;  // none kept: try again only well later
    const cuts = [];
    for (const m of tail.matchAll(QUOTE_GAP)) cuts.push(m.index + m[0].length);
    for (let k = cuts.length - 1; k >= 0 && k >= cuts.length - 3; k--) {
      const html = closedQuote(tail.slice(0, cuts[k]));
      if (html === null) continue;
      const last = q.pieces.length - 1;
      if (last >= 0 && q.pieces[last].length < PIECE) q.pieces[last] += html;
      else q.pieces.push(html);
      q.kept += cuts[k];
      q.retry = 0;
      return;
    }
  }

  // ---- a quote's open blocks, drawn as blocks of their own ------------------
  //
  // While every line of the rest of a long quote starts with its marker (and
  // it holds no tab, which the marker's space would turn into other
  // indentation, and no raw HTML, whose tags could reach from one of its
  // blocks into the next), the quote holds the blocks of its lines without
  // markers, lexed as the quote lexes them: they are drawn as a message of
  // their own that grows as the quote does, with its closed blocks kept and
  // its long last paragraph or list in kept pieces, so that a frame costs
  // the quote's tail. A line without a marker may end the quote or go on
  // lazily: then, and when the blocks define a link reference, the rest is
  // drawn whole again. The lines enter as their markers are known: a '>' at
  // the end may yet be followed by the space it takes with it.
  const NO_MSG = { content: '' };
  const RAW_TAG = /<[A-Za-z/!?]/;
  const MARKER = /^ {0,3}>( ?)/;

  // The quote's blocks as drawn from its lines after n.pos; null when the
  // rest no longer reads as the quote's lines.
  function innerQuote(st, n, final) {
    const text = textFrom(st, n.pos);
    let i = 0;
    while (i < text.length) {
      if (!n.mid) {
        const m = MARKER.exec(text.slice(i, i + 5));
        if (!m) {
          // Up to three spaces at the end may yet open a marker.
          if (/^ {0,3}$/.test(text.slice(i))) break;
          return null;
        }
        if (!m[1] && i + m[0].length === text.length) break;
        i += m[0].length;
        n.mid = true;
      }
      const nl = text.indexOf('\n', i);
      const end = nl < 0 ? text.length : nl + 1;
      const line = text.slice(i, end);
      // A tag may come in two frames: its '<' is read again with the rest.
      if (line.includes('\t') || RAW_TAG.test(n.prev + line)) return null;
      n.prev = line.slice(-1);
      n.st.win += line;
      n.st.len += line.length;
      i = end;
      if (nl >= 0) n.mid = false;
    }
    n.pos += i;
    hold(st, n.pos);
    const r = drawParts(n.st, NO_MSG, final);
    // A code block still open is drawn by the whole quote once the answer ends.
    if (n.st.whole || (final && r.code)) return null;
    return r;
  }

  // The open quote of st drawn from its kept blocks and the rest, as openPara
  // draws an open paragraph.
  function openQuote(st, final) {
    const q = st.quote;
    if (q && q.at === st.at) {
      if (q.inner) {
        const inner = innerQuote(st, q.inner, final);
        if (inner) return { pieces: q.pieces, inner, tail: '', after: '' };
        q.inner = null;
        q.retry = 0;
      }
      if (!final) keepQuote(q, textFrom(st, q.kept));
      hold(st, q.kept);
      const w = textFrom(st, q.kept);
      const tokens = lexOpen(w, 'blockquote');
      if (tokens === WHOLE) return WHOLE;
      const body = tokens && quoteBody(tokens[0]);
      const next = body !== null && tokens ? firstAfter(tokens, w) : null;
      if (next === null) {
        // not read as one quote: drawn whole from its start
      } else if (next >= 0 && next < w.lastIndexOf('\n') + 1) {
        // A block after it starts on an ended line: the quote is closed.
        st.parts.push(QUOTE[0] + q.pieces.join('') + body + QUOTE[1]);
        closeTo(st, q.kept + next);
      } else {
        const after = next >= 0 ? sanitized(w.slice(next)) : '';
        // The rest is long and still open: its blocks are drawn as their own from the next frame.
        if (after !== null && !final && next < 0 && w.length >= 2 * LIMITS.text && w.length >= q.inward) {
          q.inner = { st: fresh(NO_MSG), pos: q.kept, mid: false, prev: '' };
          q.inward = w.length + 8 * LIMITS.text;  // should it fail, try again only well later
        }
        if (after !== null) return { pieces: q.pieces, tail: body, after };
      }
    }
    st.quote = null;
    return null;
  }

  window.mivraMarkdown = Object.assign(API, { markdownHTML, markdownParts, drawnHTML, plainParts, appendText, limits: LIMITS });
})();
