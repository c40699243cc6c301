// The settings page: draws everything from the application's snapshot
// (window.NATIVE_SETTINGS first, then each receiveSettings) and posts the
// user's changes. Text from the snapshot is only ever set as textContent.
import { HOLD_KEYS, PAGES } from './actions.js';
import { connect, send } from './host.js';

let state = window.NATIVE_SETTINGS && typeof window.NATIVE_SETTINGS === 'object' ? window.NATIVE_SETTINGS : {};
let active = window.SETTINGS_HOST_ACTIVE === true;
let previewing = false;
let shortcut = { held: [], recording: '' };

const $ = (selector, root = document) => root.querySelector(selector);
const $$ = (selector, root = document) => Array.from(root.querySelectorAll(selector));
const text = (value) => (value === undefined || value === null ? '' : String(value));
const keyName = (label) => (HOLD_KEYS.find(([value]) => value === label) || [label, text(label)])[1];

function element(tag, content, className) {
  const node = document.createElement(tag);
  if (content !== undefined) node.textContent = text(content);
  if (className) node.className = className;
  return node;
}

function button(label, onClick) {
  const node = element('button', label);
  node.type = 'button';
  node.addEventListener('click', onClick);
  return node;
}

// Pages.

function currentPage() {
  const hash = decodeURIComponent(location.hash.replace(/^#/, ''));
  if (PAGES.includes(hash)) return hash;
  return PAGES.includes(state.page) ? state.page : 'general';
}

function showPage(page) {
  for (const section of $$('[data-section]')) section.hidden = section.dataset.section !== page;
  for (const link of $$('[data-page]')) link.classList.toggle('selected', link.dataset.page === page);
}

window.addEventListener('hashchange', () => {
  const page = currentPage();
  showPage(page);
  send('page', { value: page });
  if (page === 'support') send('support-load', { markRead: true });
});

// Drawing.

function render() {
  document.body.classList.toggle('light', state.appearance === 'light');
  document.body.classList.toggle('dark', state.appearance !== 'light');
  document.body.classList.toggle('no-sidebar', state.sidebarVisible === false);
  for (const node of $$('[data-field]')) node.textContent = text(state[node.dataset.field]);
  for (const node of $$('[data-key-label]')) node.textContent = keyName(state[node.dataset.keyLabel]);
  for (const input of $$('[data-pref]')) {
    const value = state[input.dataset.pref];
    if (input === document.activeElement && input.type !== 'checkbox') continue;
    if (input.type === 'checkbox') input.checked = value === true;
    else input.value = text(value);
  }
  const appearance = $('[data-action-select="appearance"]');
  if (appearance) appearance.value = state.appearance === 'light' ? 'light' : 'dark';
  const check = $('#check-update');
  if (check) check.disabled = state.canCheckUpdate !== true || state.checkingUpdate === true;
  const prepare = $('#prepare-voice');
  if (prepare) prepare.disabled = state.localVoiceReady === true || state.localVoicePreparing === true;
  renderDictionary();
  renderServers();
  renderConnections();
  renderNotes();
  renderPermissions();
  renderFeedback();
  renderShortcutState();
}

function renderDictionary() {
  const terms = $('#dictionary-list');
  terms.replaceChildren(...(Array.isArray(state.dictionary) ? state.dictionary : []).map((term) => {
    const row = element('li', undefined, 'row');
    row.append(element('span', term && term.phrase), button('Remove', () => send('remove-term', { id: text(term.id) })));
    return row;
  }));
  const replacements = $('#replacement-list');
  replacements.replaceChildren(...(Array.isArray(state.replacements) ? state.replacements : []).map((entry) => {
    const row = element('li', undefined, 'row');
    row.append(element('span', entry && entry.spoken), element('span', '→', 'arrow'), element('span', entry && entry.written),
      button('Remove', () => send('remove-replacement', { id: text(entry.id) })));
    return row;
  }));
}

function renderServers() {
  $('#server-list').replaceChildren(...(Array.isArray(state.servers) ? state.servers : []).map((server) => {
    const row = element('li', undefined, 'row');
    row.append(element('span', server && server.name, 'name'), element('span', server && server.command, 'detail'),
      element('span', server && server.args, 'detail'), element('span', server && server.status, 'detail'),
      button('Remove', () => send('remove-server', { id: text(server.id) })));
    return row;
  }));
}

function renderConnections() {
  const calendar = state.appleCalendar && typeof state.appleCalendar === 'object' ? state.appleCalendar : {};
  const access = $('[data-calendar-access]');
  access.textContent = text(calendar.access);
  $('#apple-calendar-toggle').checked = calendar.enabled === true;
  const icons = state.appIcons && typeof state.appIcons === 'object' ? state.appIcons : {};
  const icon = $('#calendar-icon');
  const source = text(icons.calendar);
  if (source.startsWith('data:image/png;base64,')) icon.src = source;
  else icon.removeAttribute('src');
  const notes = state.appleNotes && typeof state.appleNotes === 'object' ? state.appleNotes : {};
  $('#notes-connect').hidden = notes.enabled === true;
  $('#notes-connect').disabled = notes.connecting === true;
  $('#notes-connect').textContent = notes.connecting === true ? 'Connecting…' : 'Connect';
  $('#notes-disconnect').hidden = notes.enabled !== true;
  const managed = state.managed && typeof state.managed === 'object' ? state.managed : {};
  const accounts = managed.accounts && typeof managed.accounts === 'object' ? managed.accounts : {};
  $('#managed-list').replaceChildren(...(Array.isArray(managed.integrations) ? managed.integrations : []).map((entry) => {
    const row = element('li', undefined, 'row');
    const id = text(entry && entry.id);
    const connected = Array.isArray(accounts[id]) && accounts[id].length > 0;
    row.append(element('span', entry && entry.title, 'name'), element('span', entry && entry.description, 'detail'),
      connected ? button('Turn off', () => send('managed-off', { toolkit: id }))
        : button('Connect', () => send('managed-connect', { toolkit: id })));
    return row;
  }));
  $('#pending-list').replaceChildren(...(Array.isArray(managed.pending) ? managed.pending : []).map((action) => {
    const row = element('li', undefined, 'row');
    const entry = action && typeof action === 'object' ? action : {};
    row.append(element('span', entry.title, 'name'), element('span', entry.toolkit, 'detail'),
      button('Review', () => send('managed-resume', { id: text(entry.id) })));
    return row;
  }));
  $('[data-managed-error]').textContent = text(managed.error);
}

// The meeting notes: the list (narrowed by the search field on the page
// itself), the selected note with its transcript, and what is waiting for
// an answer from the application.
const notesView = { question: '', answer: '', answerFor: '', asking: '', rewriting: new Set(), deleting: '' };

const words = (value) => text(value).toLowerCase().split(/[^\p{L}\p{N}]+/u).filter((word) => word.length > 0);
const list = (value) => (Array.isArray(value) ? value : []);

function noteMatches(note, query) {
  const terms = words(query);
  if (!terms.length) return true;
  const haystack = [note.title, note.app, note.summary, note.day, note.date, ...list(note.decisions), ...list(note.actionItems),
    ...list(note.keyDates)].map((value) => text(value).toLowerCase()).join('\n');
  return terms.every((term) => haystack.includes(term));
}

function selectedNote() {
  return list(state.notes).find((note) => note && text(note.id) === text(state.notesSelected)) || null;
}

function noteSection(title, items) {
  const block = document.createElement('div');
  if (!items.length) return block;
  const heading = element('h3', title);
  const bullets = element('ul', undefined, 'items');
  bullets.append(...items.map((item) => element('li', item)));
  block.append(heading, bullets);
  return block;
}

const STATUS_NAMES = { recording: 'Recording', processing: 'Writing notes…', ready: 'Ready', failed: 'Notes not written' };

function renderNotes() {
  const query = $('#notes-search').value;
  const notes = list(state.notes).filter((note) => note && typeof note === 'object');
  const shown = notes.filter((note) => noteMatches(note, query));
  $('#notes-empty').textContent = !notes.length ? 'No meeting notes yet.' : (!shown.length ? 'No meeting matches your search.' : '');
  $('#notes-list').replaceChildren(...shown.map((note) => {
    const row = element('li', undefined, 'row');
    row.classList.toggle('selected', text(note.id) === text(state.notesSelected));
    row.dataset.note = text(note.id);
    row.tabIndex = 0;
    row.append(element('span', note.title, 'name'),
      element('span', [note.date, note.duration].map(text).filter(Boolean).join(' · '), 'detail'));
    const open = () => {
      // Another note drops the question still waiting (the application does too).
      if (text(note.id) !== text(state.notesSelected)) Object.assign(notesView, { asking: '', answerFor: '', answer: '', deleting: '' });
      send('notes-select', { id: text(note.id) });
    };
    row.addEventListener('click', open);
    row.addEventListener('keydown', (event) => { if (event.key === 'Enter') open(); });
    return row;
  }));
  const note = selectedNote();
  $('#note-detail').hidden = !note;
  if (!note) return;
  const id = text(note.id);
  $('#note-title').textContent = text(note.title);
  $('#note-meta').textContent = [note.day, note.duration, note.app, STATUS_NAMES[note.status] || note.status]
    .map(text).filter(Boolean).join(' · ');
  $('#note-error').textContent = text(note.error);
  $('#note-summary').textContent = text(note.summary);
  $('#note-sections').replaceChildren(noteSection('Decisions', list(note.decisions)),
    noteSection('Action items', list(note.actionItems)), noteSection('Key dates', list(note.keyDates)));
  const signedIn = state.notesSignedIn === true;
  const finished = note.status === 'ready' || note.status === 'failed';
  const rewrite = $('#notes-rewrite');
  rewrite.hidden = !signedIn || !finished || !(Number(note.lines) > 0);
  rewrite.disabled = notesView.rewriting.has(id);
  rewrite.textContent = notesView.rewriting.has(id) ? 'Writing…' : 'Write again';
  $('#notes-copy-transcript').disabled = !(Number(note.lines) > 0);
  $('#notes-delete').textContent = notesView.deleting === id ? 'Delete this meeting?' : 'Delete';
  $('#notes-signed-out').hidden = signedIn;
  $('#notes-ask').hidden = !signedIn;
  const answer = $('#notes-answer');
  if (notesView.asking === id) answer.textContent = 'Thinking…';
  else answer.textContent = notesView.answerFor === id ? notesView.answer : '';
  $('#transcript-list').replaceChildren(...list(state.notesTranscript).map((line) => {
    const row = element('li', undefined, 'row');
    row.append(element('span', line && line.time, 'detail'), element('span', line && line.speaker, 'name'),
      element('span', line && line.text));
    return row;
  }));
}

const PERMISSION_NAMES = {
  microphone: 'Microphone', speech: 'Speech recognition', inputMonitoring: 'Input monitoring',
  accessibility: 'Accessibility', screenRecording: 'Screen recording', calendar: 'Calendars',
  documents: 'Documents', downloads: 'Downloads', desktop: 'Desktop',
};

function renderPermissions() {
  const permissions = state.permissions && typeof state.permissions === 'object' ? state.permissions : {};
  $('#permission-list').replaceChildren(...Object.keys(permissions).sort().map((id) => {
    const row = element('li', undefined, 'row');
    const toggle = document.createElement('input');
    toggle.type = 'checkbox';
    toggle.checked = permissions[id] === 'Allowed';
    toggle.addEventListener('change', () => send('set-permission', { id, value: toggle.checked }));
    row.append(element('span', PERMISSION_NAMES[id] || id, 'name'), element('span', permissions[id], 'detail'), toggle,
      button('Manage', () => send('manage-permission', { id })));
    return row;
  }));
}

function renderShortcutState() {
  const held = Array.isArray(shortcut.held) ? shortcut.held : [];
  $('#held-keys').textContent = held.length ? held.map(keyName).join(' + ') : '—';
  for (const node of $$('[data-record]')) {
    const recording = shortcut.recording === node.dataset.record;
    node.textContent = recording ? 'Press a key… (Esc cancels)' : 'Record';
    node.classList.toggle('recording', recording);
  }
  $('#cancel-shortcut').hidden = !shortcut.recording;
}

// The functions the application calls.

window.receiveSettings = (snapshot) => {
  if (!snapshot || typeof snapshot !== 'object') return;
  state = snapshot;
  render();
};

window.settingsPreview = (playing) => {
  previewing = playing === true;
  const play = $('#preview-voice');
  if (play) play.textContent = previewing ? 'Stop' : 'Play';
};

window.SettingsUI = {
  setActive(value) {
    active = value === true;
    document.body.classList.toggle('inactive', !active);
  },
};

window.settingsShortcutState = (value) => {
  if (!value || typeof value !== 'object') return;
  shortcut = { held: Array.isArray(value.held) ? value.held : [], recording: text(value.recording) };
  renderShortcutState();
};

let noticeTimer = null;
window.settingsNotice = (message) => {
  const notice = $('#notice');
  notice.textContent = text(message);
  notice.hidden = false;
  clearTimeout(noticeTimer);
  noticeTimer = setTimeout(() => { notice.hidden = true; }, 4000);
};

window.SettingsNotes = {
  answer(reply) {
    if (!reply || typeof reply !== 'object') return;
    const id = text(reply.id);
    if (notesView.asking === id) notesView.asking = '';
    notesView.answerFor = id;
    notesView.answer = text(reply.text);
    $('#notes-answer').classList.toggle('error', reply.ok !== true);
    renderNotes();
  },
  rewritten(reply) {
    if (!reply || typeof reply !== 'object') return;
    notesView.rewriting.delete(text(reply.id));
    renderNotes();
  },
};
window.SettingsNative = {
  accountDeleted(reply) {
    if (!reply || typeof reply !== 'object') return;
    $('#account-status').textContent = reply.ok === true ? 'Your account was deleted.' : text(reply.message);
  },
};

// The support chat: the conversation as the backend keeps it, and the
// messages sent but not answered yet.
let support = { account: '', messages: [], pending: [] };

function renderSupport() {
  const messages = support.messages.map((message) => {
    const entry = message && typeof message === 'object' ? message : {};
    const row = element('li', undefined, `row message ${entry.from === 'user' ? 'mine' : 'theirs'}`);
    row.append(element('span', entry.from === 'user' ? 'You' : 'Support', 'name'), element('span', entry.text));
    return row;
  });
  const pending = support.pending.map((message) => {
    const row = element('li', undefined, 'row message mine pending');
    row.append(element('span', 'You', 'name'), element('span', message.text), element('span', message.error || 'Sending…', 'detail'));
    return row;
  });
  $('#support-list').replaceChildren(...messages, ...pending);
}

window.SettingsSupport = {
  update(reply) {
    if (!reply || typeof reply !== 'object') return;
    const sent = text(reply.sentId);
    if (reply.ok === true) {
      const conversation = reply.conversation && typeof reply.conversation === 'object' ? reply.conversation : {};
      support.account = text(reply.account);
      support.messages = Array.isArray(conversation.messages) ? conversation.messages : [];
      if (sent) support.pending = support.pending.filter((message) => message.id !== sent);
      $('#support-status').textContent = '';
    } else {
      const failed = support.pending.find((message) => message.id === sent);
      if (failed) failed.error = text(reply.message);
      $('#support-status').textContent = text(reply.message);
    }
    renderSupport();
  },
};

window.SettingsFeedback = {
  insertDictation(value) {
    const field = $('#feedback-form textarea');
    field.value += text(value);
    saveDraft();
    return true;
  },
  result(reply) {
    if (!reply || typeof reply !== 'object') return;
    $('#feedback-status').textContent = text(reply.message);
    if (reply.ok === true) {
      const form = $('#feedback-form');
      form.title.value = '';
      form.message.value = '';
      draftID = '';
    }
  },
};

// The feedback note keeps its identifier for its whole life: the stored
// draft's, else one made when the user starts writing.
let draftID = '';

function currentDraft() {
  const form = $('#feedback-form');
  const stored = state.feedbackDraft && typeof state.feedbackDraft === 'object' ? state.feedbackDraft : {};
  if (!draftID) draftID = text(stored.id) || crypto.randomUUID().toUpperCase();
  return { id: draftID, title: form.title.value, message: form.message.value };
}

function saveDraft() {
  send('feedback-draft', currentDraft());
}

function renderFeedback() {
  const form = $('#feedback-form');
  const signedIn = state.feedbackSignedIn === true;
  $('#feedback-signed-out').hidden = signedIn;
  // Signed out: the conversation of the account that left goes too.
  if (!signedIn && (support.messages.length || support.pending.length)) {
    support = { account: '', messages: [], pending: [] };
    renderSupport();
  }
  form.hidden = !signedIn;
  const stored = state.feedbackDraft && typeof state.feedbackDraft === 'object' ? state.feedbackDraft : {};
  // A stored draft fills an untouched form (the window opened again).
  if (stored.id && !draftID && !form.title.value && !form.message.value) {
    draftID = text(stored.id);
    form.title.value = text(stored.title);
    form.message.value = text(stored.message);
  }
}

// Controls.

function valueOf(input) {
  if (input.type === 'checkbox') return input.checked;
  if (input.hasAttribute('data-number')) return input.value.trim() === '' ? input.value : Number(input.value);
  return input.value;
}

function wire() {
  for (const select of $$('[data-hold-keys]')) {
    select.replaceChildren(...HOLD_KEYS.map(([value, name]) => {
      const option = element('option', name);
      option.value = value;
      return option;
    }));
  }
  for (const input of $$('[data-pref]')) {
    input.addEventListener('change', () => send('preference', { key: input.dataset.pref, value: valueOf(input) }));
  }
  for (const control of $$('[data-action]')) {
    control.addEventListener('click', () => {
      const action = control.dataset.action;
      if (action === 'preview-voice' && previewing) send('stop-preview');
      else send(action);
    });
  }
  $('[data-action-select="appearance"]').addEventListener('change', (event) => send('appearance', { value: event.target.value }));
  for (const control of $$('[data-record]')) {
    control.addEventListener('click', () => {
      if (shortcut.recording === control.dataset.record) send('cancel-shortcut');
      else send('record-shortcut', { key: control.dataset.record });
    });
  }
  for (const control of $$('[data-preview]')) control.addEventListener('click', () => send('preview', { kind: control.dataset.preview }));
  $('#sidebar-toggle').addEventListener('click', () => send('sidebar', { value: state.sidebarVisible === false }));
  $('#apple-calendar-toggle').addEventListener('change', (event) => send('apple-calendar-toggle', { value: event.target.checked }));
  $('#tour-start').addEventListener('click', () => send('tour', { label: 'Settings', stage: 'welcome' }));
  $('#notes-search').addEventListener('input', renderNotes);
  const noteID = () => text(state.notesSelected);
  $('#notes-copy').addEventListener('click', () => send('notes-copy', { id: noteID(), part: 'notes' }));
  $('#notes-copy-transcript').addEventListener('click', () => send('notes-copy', { id: noteID(), part: 'transcript' }));
  $('#notes-rewrite').addEventListener('click', () => {
    notesView.rewriting.add(noteID());
    renderNotes();
    send('notes-rewrite', { id: noteID() });
  });
  let deleteTimer = null;
  $('#notes-delete').addEventListener('click', () => {
    // A second press deletes; the first only asks.
    clearTimeout(deleteTimer);
    if (notesView.deleting === noteID()) {
      notesView.deleting = '';
      send('notes-delete', { id: noteID() });
    } else {
      notesView.deleting = noteID();
      deleteTimer = setTimeout(() => { notesView.deleting = ''; renderNotes(); }, 4000);
    }
    renderNotes();
  });
  $('#notes-ask').addEventListener('submit', (event) => {
    event.preventDefault();
    const question = event.target.question.value.trim();
    if (!question) return;
    notesView.asking = noteID();
    renderNotes();
    send('notes-ask', { id: noteID(), question });
  });
  $('#dictionary-add').addEventListener('submit', (event) => {
    event.preventDefault();
    send('save-term', { id: crypto.randomUUID().toUpperCase(), phrase: event.target.phrase.value });
  });
  $('#replacement-add').addEventListener('submit', (event) => {
    event.preventDefault();
    send('save-replacement', { id: crypto.randomUUID().toUpperCase(), spoken: event.target.spoken.value, written: event.target.written.value });
  });
  $('#mcp-form').addEventListener('submit', (event) => {
    event.preventDefault();
    const form = event.target;
    send('add-server', { name: form.name.value, command: form.command.value, args: form.args.value, environment: form.environment.value });
  });
  let draftTimer = null;
  $('#feedback-form').addEventListener('input', () => {
    clearTimeout(draftTimer);
    draftTimer = setTimeout(saveDraft, 400);
  });
  $('#feedback-form').addEventListener('submit', (event) => {
    event.preventDefault();
    clearTimeout(draftTimer);
    $('#feedback-status').textContent = 'Sending…';
    send('feedback-submit', currentDraft());
  });
  $('#support-form').addEventListener('submit', (event) => {
    event.preventDefault();
    const value = event.target.text.value.trim();
    if (!value) return;
    const id = crypto.randomUUID().toUpperCase();
    support.pending.push({ id, text: value });
    event.target.text.value = '';
    renderSupport();
    send('support-send', { id, text: value });
  });
  for (const link of $$('[data-page]')) {
    link.addEventListener('click', (event) => {
      event.preventDefault();
      if (location.hash !== `#${link.dataset.page}`) location.hash = link.dataset.page;
    });
  }
}

wire();
showPage(currentPage());
render();
window.SettingsUI.setActive(active);
connect();
if (currentPage() === 'support') send('support-load', { markRead: true });
