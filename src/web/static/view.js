// The page's view: pure functions from the state kept by app.js to Vue
// vnodes. Model, tool and workspace text is always passed as a child text
// (never as HTML); Markdown enters only through markdownHTML and markdownParts, which sanitise.
'use strict';
(function () {
  let h = null;
  const P = () => window.mivraPage;

  function button(cls, label, onClick, extra) {
    return h('button', Object.assign({ class: cls, type: 'button', onClick }, extra || {}), label);
  }
  function stop(fn) { return (e) => { e.stopPropagation(); fn(e); }; }

  function markdown(cls, src) {
    const html = P().markdownHTML(src);
    if (html === null) return h('div', { class: cls + ' plain' }, src);
    return h('div', { class: cls + ' md', innerHTML: html });
  }

  // An answer's Markdown as its closed parts, each set once and then left
  // alone by the patch (the same string), and the open rest. An answer no
  // longer open is drawn as its whole render would draw it.
  function answerMarkdown(cls, msg, open) {
    void P().S.redraw;  // a paced answer is drawn again when this changes
    const r = P().markdownParts(msg, !open);
    if (r.open === null) return h('div', { class: cls + ' plain' }, msg.content);
    const kids = r.parts.map((html, k) => h('div', { class: 'md-part', key: k, innerHTML: html }));
    const blocks = openBlocks(r);
    if (blocks) {
      kids.push(h('div', { class: 'md-part', key: 'open-' + blocks[0].key }, [blocks[0]]));
      if (blocks[1]) kids.push(h('div', { class: 'md-part', key: 'open', innerHTML: blocks[1] }));
    } else {
      kids.push(h('div', { class: 'md-part', key: 'open', innerHTML: r.open }));
    }
    return h('div', { class: cls + ' md' }, kids);
  }

  // The open block of a drawing kept in pieces, as a vnode, and the HTML of
  // what follows it; null when its open rest is plain HTML.
  function openBlocks(r) {
    const piece = (html, k) => h('span', { key: k, class: 'piece', innerHTML: html });
    if (r.code) {
      // An open code block: its kept pieces are text nodes the patch leaves alone.
      const pieces = r.code.pieces.map((p, k) => h('span', { key: k, class: 'piece' }, p));
      pieces.push(h('span', { key: 'tail', class: 'piece' }, r.code.tail));
      const attrs = r.code.lang ? { class: 'language-' + r.code.lang } : {};
      return [h('pre', { key: 'code' }, [h('code', attrs, pieces)]), ''];
    }
    if (r.para) {
      // An open paragraph, list or quote: its kept pieces are set once, only its tail again.
      const pieces = r.para.pieces.map(piece);
      pieces.push(piece(r.para.tail, 'tail'));
      return [h('p', { key: 'para' }, pieces), r.para.after];
    }
    if (r.list) {
      const o = r.list;
      const pieces = o.items.map(piece);
      pieces.push(piece(o.tail, 'tail'));
      const start = /start="(\d+)"/.exec(o.open);
      return [h(/^<ol/.test(o.open) ? 'ol' : 'ul', Object.assign({ key: 'list' }, start ? { start: start[1] } : {}), pieces), o.after];
    }
    if (r.quote) {
      // A quote whose rest is drawn as blocks of its own: their closed parts
      // are pieces too, and their open block is drawn as the answer's is.
      const o = r.quote;
      const pieces = o.pieces.map((html, k) => piece(html, 'q' + k));
      const inner = o.inner;
      if (!inner) {
        pieces.push(piece(o.tail, 'tail'));
      } else {
        inner.parts.forEach((html, k) => pieces.push(piece(html, 'p' + k)));
        const blocks = openBlocks(inner);
        if (blocks) pieces.push(blocks[0]);
        if (blocks && blocks[1]) pieces.push(piece(blocks[1], 'after'));
        if (!blocks) pieces.push(piece(inner.open, 'tail'));
      }
      return [h('blockquote', { key: 'quote' }, pieces), o.after];
    }
    return null;
  }

  // A thinking segment: while open, its kept pieces are text nodes the patch
  // leaves alone and only its tail is set again; closed, its whole text. A
  // long tail, once drawn, is measured for where its lines start.
  function thinkText(m, open) {
    if (!open) return h('div', { class: 'think' }, m.content);
    void P().S.redraw;  // a segment cut afresh is drawn again when this changes
    const r = P().plainParts(m);
    const kids = r.pieces.map((p, k) => h('span', { key: k, class: p.block ? 'piece' : 'run' }, p.text));
    const drawn = r.measure ? (v) => r.measure(v.el) : undefined;
    kids.push(h('span', { key: 'tail', class: r.block ? 'line' : 'run', onVnodeMounted: drawn, onVnodeUpdated: drawn }, r.tail));
    return h('div', { class: 'think' }, kids);
  }

  // ---- top bar -------------------------------------------------------------

  const GITHUB_PATH = 'M8 0C3.58 0 0 3.58 0 8c0 3.54 2.29 6.53 5.47 7.59.4.07.55-.17.55-.38 0-.19-.01-.82-.01-1.49-2.01.37-2.53-.49-2.69-.94-.09-.23-.48-.94-.82-1.13-.28-.15-.68-.52-.01-.53.63-.01 1.08.58 1.23.82.72 1.21 1.87.87 2.33.66.07-.52.28-.87.51-1.07-1.78-.2-3.64-.89-3.64-3.95 0-.87.31-1.59.82-2.15-.08-.2-.36-1.02.08-2.12 0 0 .67-.21 2.2.82.64-.18 1.32-.27 2-.27.68 0 1.36.09 2 .27 1.53-1.04 2.2-.82 2.2-.82.44 1.1.16 1.92.08 2.12.51.56.82 1.27.82 2.15 0 3.07-1.87 3.75-3.65 3.95.29.25.54.73.54 1.48 0 1.07-.01 1.93-.01 2.2 0 .21.15.46.55.38A8.013 8.013 0 0016 8c0-4.42-3.58-8-8-8z';

  function topBar(S, t) {
    return h('header', { class: 'topbar' }, [
      h('span', { class: 'brand' }, ['mivra-code', h('span', { class: 'badge' }, 'webui')]),
      h('span', { class: 'conn ' + (S.connected ? 'on' : S.denied ? 'denied' : 'off') }, [
        h('i', { class: 'dot' }), S.connected ? t('connected') : S.denied ? t('denied.' + S.denied) : t('reconnecting'),
      ]),
      S.streaming ? h('span', { class: 'tag streaming' }, t('streaming')) : null,
      h('span', { class: 'grow' }),
      h('select', {
        class: 'lang', value: S.lang,
        onChange: (e) => { P().post('/api/lang', { lang: e.target.value }); e.target.value = S.lang; },
      }, [h('option', { value: 'zh' }, '中文'), h('option', { value: 'en' }, 'English')]),
      h('a', { class: 'repo', href: P().REPO_URL, target: '_blank', rel: 'noopener noreferrer', title: t('github') }, [
        h('svg', { viewBox: '0 0 16 16', width: 18, height: 18, 'aria-hidden': 'true' }, [h('path', { d: GITHUB_PATH, fill: 'currentColor' })]),
      ]),
    ]);
  }

  // ---- conversation pane ---------------------------------------------------

  function sessionRow(S, t, s) {
    const menu = S.menuOpen === s.id ? h('div', { class: 'menu' }, [
      button('', t('session.rename'), stop(() => P().renameSession(s))),
      button('danger' + (s.id === 'default' ? ' dim' : ''), t('session.delete'), stop(() => P().deleteSession(s))),
    ]) : null;
    return h('li', { class: 'session' + (s.active ? ' active' : ''), onClick: () => P().switchSession(s) }, [
      h('span', { class: 'mark' }, s.active ? '▸' : ''),
      h('span', { class: 'title' }, s.title || t('session.untitled')),
      button('more', '…', stop(() => { S.menuOpen = S.menuOpen === s.id ? null : s.id; })),
      menu,
    ]);
  }

  function sessionPane(S, t) {
    return h('aside', { class: 'sessions-pane' + (S.sidebarCollapsed ? ' collapsed' : '') }, [
      button('new', t('session.new'), () => P().post('/api/new', {}), { disabled: S.streaming }),
      S.sessions.length
        ? h('ul', { class: 'session-list' }, S.sessions.map((s) => sessionRow(S, t, s)))
        : h('div', { class: 'empty' }, '—'),
      h('div', { class: 'pane-actions' }, [
        button('', t('act.compact'), () => { if (!S.streaming) P().post('/api/compact', {}); }, { disabled: S.streaming }),
        button('', t('act.mcp'), () => P().openMcp()),
        button('', t('act.skill'), () => P().openSkills()),
      ]),
    ]);
  }

  // ---- transcript ----------------------------------------------------------

  function toolRow(m) {
    const arg = P().mainArg(m.name, m.args || '');
    return h('div', { class: 'tool-row status-' + (m.status || '') }, [
      h('details', [
        h('summary', [
          h('span', { class: 'icon' }, P().toolIcon(m.status)),
          h('span', { class: 'name' }, m.name),
          arg ? h('span', { class: 'arg' }, arg) : null,
        ]),
        m.args ? h('pre', { class: 'args' }, m.args) : null,
        m.output ? h('pre', { class: 'output' }, m.output) : null,
      ]),
    ]);
  }

  function entry(S, t, m, i) {
    switch (m.role) {
      case 'user':
        return h('div', { class: 'entry user', key: i }, [h('div', { class: 'label' }, t('you')), h('div', { class: 'bubble plain' }, m.content)]);
      case 'assistant':
        if (!m.content || !m.content.trim()) return null;
        return h('div', { class: 'entry assistant', key: i }, [h('div', { class: 'label' }, 'mivra'), answerMarkdown('bubble', m, i === S.openIdx)]);
      case 'thinking':
        return h('div', { class: 'entry thinking', key: i }, [h('div', { class: 'label' }, '💭 ' + t('footer.thinking')), thinkText(m, i === S.openThinkingIdx)]);
      case 'tool':
        return h('div', { class: 'entry tool', key: i }, [toolRow(m)]);
      case 'ask-record':
        return h('div', { class: 'entry ask-record', key: i }, [markdown('bubble', m.content)]);
      default:
        return null;
    }
  }

  function planGroup(title, nodes) {
    return h('div', { class: 'plan-group' }, [
      h('div', { class: 'plan-title' }, title + ' ' + P().doneCount(nodes) + '/' + nodes.length),
      h('ul', nodes.map((n) => h('li', { class: 'node status-' + n.status }, [
        h('span', { class: 'icon' }, P().planIcon(n.status)),
        h('span', { class: 'title' }, n.title),
        n.model ? h('span', { class: 'model' }, '[' + n.model + ']') : null,
        n.summary ? h('div', { class: 'summary' }, n.summary) : null,
      ]))),
    ]);
  }

  function planCard(S, t) {
    if (!S.plan.length && !S.step.length) return null;
    return h('div', { class: 'card plan-card' }, [
      S.plan.length ? planGroup('📋 ' + t('panel.todo'), S.plan) : null,
      S.step.length ? planGroup('🧩 ' + t('panel.plan'), S.step) : null,
    ]);
  }

  function askCard(S, t) {
    if (!S.askPending) return null;
    return h('div', { class: 'card ask-card' }, [
      h('div', { class: 'card-title' }, t('ask.title')),
      ...S.askPending.map((q, qi) => h('fieldset', { class: 'question' }, [
        h('legend', [q.question, ' ', h('span', { class: 'dimtext' }, q.multiple ? t('ask.multi') : t('ask.single'))]),
        ...(q.options || []).map((o, oi) => h('label', { class: 'option' }, [
          h('input', {
            type: q.multiple ? 'checkbox' : 'radio', name: 'q' + qi, checked: !!(S.askSel[qi] && S.askSel[qi][oi]),
            onChange: (e) => P().chooseOption(qi, oi, q.multiple, e.target.checked),
          }),
          h('span', o.label),
        ])),
      ])),
      h('div', { class: 'buttons' }, [
        button('secondary ask-cancel', t('ask.cancel'), () => P().cancelAsk()),
        button('primary ask-submit', t('ask.submit'), () => P().submitAsk()),
      ]),
    ]);
  }

  function transcript(S, t) {
    const items = S.messages.map((m, i) => entry(S, t, m, i));
    if (S.denied) {
      items.push(h('div', { class: 'welcome denied' }, [h('div', { class: 'brand big' }, 'mivra-code'), h('p', t('denied.' + S.denied))]));
    } else if (!S.messages.length) {
      items.push(h('div', { class: 'welcome' }, [h('div', { class: 'brand big' }, 'mivra-code'), h('p', t('welcome'))]));
    }
    if (S.streaming && S.openIdx < 0 && S.status !== 'tool') {
      items.push(h('div', { class: 'entry assistant typing' }, [h('div', { class: 'bubble' }, [h('i'), h('i'), h('i')])]));
    }
    items.push(planCard(S, t), askCard(S, t));
    return h('div', { class: 'transcript', ref: (el) => P().setTranscript(el) }, items);
  }

  // ---- controls and composer -----------------------------------------------

  function activity(S, t) {
    const fmt = P().fmtElapsed;
    if (S.streaming) {
      const running = [...S.toolCalls].reverse().find((c) => c.status === 'running');
      let txt = t('footer.' + S.status) + ' · ' + fmt(S.nowTick - S.turnStart);
      if (running) txt += ' · ' + running.name;
      return h('div', { class: 'activity live' }, [h('i', { class: 'pulse' }), txt]);
    }
    if (S.status === 'error') return h('div', { class: 'activity error' }, '✗ ' + t('footer.error'));
    if (S.turnElapsed > 0) {
      let txt = '✓ ' + t('done.done') + ' · ' + fmt(S.turnElapsed);
      if (S.toolCalls.length) txt += ' · ' + S.toolCalls.length + ' ' + t('done.tools');
      return h('div', { class: 'activity done' }, txt);
    }
    return h('div', { class: 'activity' });
  }

  function selector(S, t, label, field, url, key) {
    return h('label', { class: 'control' }, [
      h('span', t(label)),
      h('select', {
        value: S[field],
        onChange: (e) => { P().post(url, { [key]: e.target.value }); e.target.value = S[field]; },
      }, P().OPTIONS[field].map((v) => h('option', { value: v }, v))),
    ]);
  }

  function controls(S, t) {
    return h('div', { class: 'controls' }, [
      activity(S, t),
      h('span', { class: 'grow' }),
      selector(S, t, 'panel.routing', 'routing', '/api/model', 'role'),
      selector(S, t, 'panel.mode', 'mode', '/api/mode', 'mode'),
      selector(S, t, 'panel.sandbox', 'sandbox', '/api/sandbox', 'mode'),
      selector(S, t, 'panel.workingmode', 'workingMode', '/api/workingmode', 'mode'),
    ]);
  }

  function picker(S) {
    const rows = P().currentRows();
    if (!rows.length) return null;
    return h('ul', { class: 'mention' }, rows.map((r, i) => h('li', {
      class: i === S.mention.idx ? 'on' : '',
      onMousedown: (e) => { e.preventDefault(); P().pickMention(r, false); },
      onMousemove: () => { S.mention.idx = i; },
    }, r)));
  }

  function composer(S, t) {
    return h('div', { class: 'composer' }, [
      S.queued.length ? h('div', { class: 'queued' }, [
        h('div', { class: 'queued-title' }, '⏳ ' + t('queued.title')),
        ...S.queued.map((q) => h('div', { class: 'queued-item' }, q)),
      ]) : null,
      picker(S),
      h('div', { class: 'input-row' }, [
        h('textarea', {
          rows: 1, value: S.input, ref: (el) => P().setInput(el),
          placeholder: S.streaming ? t('placeholder.streaming') : t('placeholder.idle'),
          onInput: (e) => { S.input = e.target.value; P().fitInput(); P().updateMention(true); },
          onKeydown: (e) => P().onInputKey(e),
          onKeyup: (e) => { if (!['ArrowDown', 'ArrowUp', 'Enter', 'Tab', 'Escape'].includes(e.key)) P().updateMention(false); },
          onClick: () => P().updateMention(false),
          onBlur: () => { S.mention.active = false; },
        }),
        S.streaming ? button('stop', t('stop'), () => P().interrupt()) : null,
        button('send primary', t('send'), () => P().send()),
      ]),
    ]);
  }

  function chatColumn(S, t) {
    return h('main', { class: 'chat' }, [
      h('div', { class: 'pane-toggles' }, [
        button('toggle', S.sidebarCollapsed ? '☰' : '⟨', () => P().togglePane('sidebarCollapsed', 'mivra.sidebarCollapsed'),
          { title: S.sidebarCollapsed ? t('pane.show_sessions') : t('pane.hide_sessions') }),
        h('span', { class: 'grow' }),
        button('toggle', S.statusCollapsed ? '☷' : '⟩', () => P().togglePane('statusCollapsed', 'mivra.statusCollapsed'),
          { title: S.statusCollapsed ? t('pane.show_status') : t('pane.hide_status') }),
      ]),
      transcript(S, t),
      controls(S, t),
      composer(S, t),
    ]);
  }

  // ---- status pane -----------------------------------------------------------

  function row(label, value) {
    return h('div', { class: 'row' }, [h('span', { class: 'k' }, label), h('span', { class: 'v' }, value)]);
  }

  function statusPane(S, t) {
    const u = S.usage;
    const model = S.models.activeRole === 'pro' ? S.models.pro : S.models.flash;
    const cg = S.codegraph ? (t('cg.' + S.codegraph) === 'cg.' + S.codegraph ? S.codegraph : t('cg.' + S.codegraph)) : '';
    return h('aside', { class: 'status-pane' + (S.statusCollapsed ? ' collapsed' : '') }, [
      h('section', [h('h3', t('workspace')), h('div', { class: 'path' }, S.workspace)]),
      S.vendor ? h('section', [
        h('h3', t('panel.vendor')),
        row(t('panel.endpoint'), S.vendor),
        S.balance ? row(t('panel.balance'), S.balance) : null,
      ]) : null,
      h('section', [h('h3', t('panel.curmodel')), h('div', { class: 'model' }, model)]),
      h('section', [
        h('h3', t('panel.context')),
        row(t('label.used'), u ? String(u.promptTokens || 0) : '—'),
        row(t('label.output'), u ? String(u.completionTokens || 0) : '—'),
        row(t('label.cache'), P().cacheText(u)),
      ]),
      cg ? h('section', [row(t('panel.codegraph'), cg)]) : null,
      h('section', [
        row('📋 ' + t('panel.todo'), P().doneCount(S.plan) + '/' + S.plan.length),
        row('🧩 ' + t('panel.plan'), P().doneCount(S.step) + '/' + S.step.length),
        row(t('panel.tools'), String(S.toolCalls.length)),
      ]),
    ]);
  }

  // ---- dialogs ---------------------------------------------------------------

  function backdrop(onClose, children) {
    return h('div', { class: 'backdrop', onClick: (e) => { if (e.target === e.currentTarget && onClose) onClose(); } }, children);
  }

  function reviewDialog(S, t) {
    if (!S.reviewPending) return null;
    return backdrop(null, h('div', { class: 'dialog review' }, [
      h('h3', t('review.title')),
      h('div', { class: 'tool-name' }, S.reviewPending.name),
      h('pre', { class: 'args' }, S.reviewPending.args),
      h('div', { class: 'buttons' }, [
        button('green review-approve', t('review.approve'), () => P().review(true)),
        button('red review-reject', t('review.reject'), () => P().review(false)),
      ]),
    ]));
  }

  function confirmDialog(S, t) {
    const c = S.confirmBox;
    if (!c) return null;
    const close = () => { S.confirmBox = null; };
    return backdrop(close, h('div', { class: 'dialog confirm' }, [
      h('p', c.text),
      h('div', { class: 'buttons' }, [
        button('secondary', t('confirm.cancel'), close),
        button(c.danger ? 'red' : 'primary', t('confirm.ok'), () => { close(); c.onYes(); }),
      ]),
    ]));
  }

  function promptDialog(S, t) {
    const p = S.promptBox;
    if (!p) return null;
    const close = () => { S.promptBox = null; };
    const ok = () => { close(); p.onOk(p.value); };
    return backdrop(close, h('div', { class: 'dialog prompt' }, [
      h('h3', p.title),
      h('input', {
        value: p.value, placeholder: p.placeholder,
        ref: (el) => { if (el && !el.dataset.focused) { el.dataset.focused = '1'; el.focus(); el.select(); } },
        onInput: (e) => { p.value = e.target.value; },
        onKeydown: (e) => { if (e.key === 'Enter') ok(); else if (e.key === 'Escape') close(); },
      }),
      h('div', { class: 'buttons' }, [button('secondary', t('confirm.cancel'), close), button('primary', t('confirm.ok'), ok)]),
    ]));
  }

  function field(obj, key, placeholder, onEnter) {
    return h('input', {
      value: obj[key], placeholder,
      onInput: (e) => { obj[key] = e.target.value; },
      onKeydown: onEnter ? (e) => { if (e.key === 'Enter') onEnter(); } : undefined,
    });
  }

  function mcpDialog(S, t) {
    if (!S.mcpShow) return null;
    const close = () => { S.mcpShow = false; };
    return backdrop(close, h('div', { class: 'dialog mcp' }, [
      h('h3', t('act.mcp')),
      S.mcpList.length ? h('ul', { class: 'mgr-list' }, S.mcpList.map((m) => h('li', [
        h('span', { class: 'name' }, m.name),
        h('span', { class: 'tag' }, m.transport),
        h('span', { class: 'detail' }, m.detail),
        button('red small', t('mgr.delete'), () => P().deleteMcp(m.name)),
      ]))) : h('div', { class: 'empty' }, t('mgr.none')),
      h('div', { class: 'form' }, [
        field(S.mcpForm, 'name', t('mcp.name')),
        field(S.mcpForm, 'command', t('mcp.command')),
        field(S.mcpForm, 'args', t('mcp.args')),
        h('div', { class: 'or' }, t('mcp.or')),
        field(S.mcpForm, 'url', t('mcp.url')),
      ]),
      h('div', { class: 'buttons' }, [button('secondary', t('mgr.close'), close), button('green', t('mgr.add'), () => P().addMcp())]),
    ]));
  }

  function skillInstalled(S, t) {
    if (!S.skillList.length) return h('div', { class: 'empty' }, t('mgr.none'));
    return h('ul', { class: 'mgr-list' }, S.skillList.map((s) => h('li', [
      h('span', { class: 'name' }, s.name),
      s.builtin ? h('span', { class: 'tag' }, t('skill.builtin')) : null,
      h('span', { class: 'detail' }, s.description),
      s.builtin ? null : button('red small', t('mgr.delete'), () => P().deleteSkill(s.name)),
    ])));
  }

  function skillInstall(S, t) {
    const installLabel = S.skillInstalling ? t('skill.installing') : t('mgr.add');
    return h('div', { class: 'skill-install' }, [
      h('h4', t('skill.search.title')),
      h('div', { class: 'search' }, [
        field(S, 'skillQuery', t('skill.search.ph'), () => P().searchSkills()),
        button('primary', S.skillSearching ? t('skill.searching') : t('skill.search.btn'), () => P().searchSkills()),
      ]),
      h('ul', { class: 'mgr-list' }, S.skillResults.map((r) => h('li', [
        h('span', { class: 'name' }, r.name),
        h('span', { class: 'meta' }, '★' + (r.stars || 0) + ' · ' + (r.author || '')),
        h('span', { class: 'detail' }, r.description),
        button('green small', installLabel, () => P().installFromSource(r), { disabled: S.skillInstalling }),
      ]))),
      S.skillSearched && !S.skillResults.length && !S.skillErr ? h('div', { class: 'empty' }, t('skill.noresult')) : null,
      h('h4', t('skill.add')),
      h('div', { class: 'search' }, [
        field(S.skillForm, 'src', t('skill.src'), () => P().installFromSrc()),
        button('green', installLabel, () => P().installFromSrc(), { disabled: S.skillInstalling }),
      ]),
    ]);
  }

  function skillDialog(S, t) {
    if (!S.skillShow) return null;
    const close = () => { S.skillShow = false; };
    const tab = (name, label) => button('tab' + (S.skillTab === name ? ' on' : ''), t(label), () => { S.skillTab = name; });
    return backdrop(close, h('div', { class: 'dialog skill' }, [
      h('div', { class: 'tabs' }, [tab('installed', 'skill.tab.installed'), tab('install', 'skill.tab.install')]),
      h('div', { class: 'tab-body' }, [S.skillTab === 'installed' ? skillInstalled(S, t) : skillInstall(S, t)]),
      S.skillMsg ? h('div', { class: 'msg' + (S.skillErr ? ' error' : '') }, S.skillMsg) : null,
      h('div', { class: 'buttons' }, [button('secondary', t('mgr.close'), close)]),
    ]));
  }

  window.mivraView = function (vueH) {
    h = vueH;
    const S = P().S;
    const t = P().t;
    return h('div', { class: 'app' }, [
      topBar(S, t),
      h('div', { class: 'columns' }, [sessionPane(S, t), chatColumn(S, t), statusPane(S, t)]),
      S.toast ? h('div', { class: 'toast' }, S.toast) : null,
      reviewDialog(S, t), confirmDialog(S, t), promptDialog(S, t), mcpDialog(S, t), skillDialog(S, t),
    ]);
  };
})();
