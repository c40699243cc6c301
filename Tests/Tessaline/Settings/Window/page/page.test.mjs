// The settings page in Debian's chromium, driven by Playwright over a
// loopback server of the page's folder, with a test host in place of the
// application's channel: each control posts its exact action and payload,
// the page announces itself with "ready", draws again from receiveSettings,
// shows the shortcut state and follows its location hash. A screenshot of
// every page goes to the test artifacts.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { mkdirSync, readFileSync } from 'node:fs';
import { extname, join, normalize, sep } from 'node:path';
import { chromium } from 'playwright-core';

const folder = join(process.env.TESSALINE_SOURCE_DIR, 'Resources', 'SettingsDesign');
const artifacts = process.env.TESSALINE_TEST_ARTIFACTS;
const contract = JSON.parse(readFileSync(join(folder, 'contract.json'), 'utf8'));
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json' };

// A state of every field of the contract, by its type, with a few set apart.
function fixture() {
  const base = { boolean: true, number: 19, string: '', array: [], object: {} };
  const state = {};
  for (const [field, type] of Object.entries(contract.snapshot)) state[field] = structuredClone(base[type]);
  Object.assign(state, {
    compactVoice: false, page: 'general', appearance: 'dark', accountName: 'Ada Lovelace', accountEmail: 'ada@example.com',
    assistantKey: 'Left Control', brackwelKey: 'Fn', voice: 'coral', responseFont: 'system', imageModel: 'gemini',
    version: '0.1.0', updateStatus: 'Build 12 · Ready to check', canCheckUpdate: true, checkingUpdate: false,
    localVoiceStatus: 'Voice models not prepared.', localVoiceReady: false, localVoicePreparing: false,
    savedTime: '3 min', dictatedWords: 120, senders: 'boss@example.com', quietStart: 22, quietEnd: 7,
    morningHour: 8, proactiveDuration: 12, emailCap: 50, dailyLimit: 6,
    permissions: { microphone: 'Not requested', calendar: 'Allowed' },
    dictionary: [{ id: 'A1', phrase: 'Tessaline' }],
    replacements: [{ id: 'B1', spoken: 'tess', written: 'Tessaline' }],
    servers: [{ id: 'C1', name: 'files', command: 'npx', args: '-y server', status: 'Enabled' }],
    appleCalendar: { access: 'granted', enabled: true },
    appleNotes: { enabled: false, connecting: false },
    managed: { available: true, integrations: [{ id: 'slack', title: 'Slack', category: 'chat', description: 'Messages', enabled: true }],
      accounts: {}, pending: [], selected: {}, connecting: [], error: '' },
  });
  return state;
}

let server;
let origin;
let browser;

before(async () => {
  server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname));
    const file = join(folder, path);
    if (!file.startsWith(folder + sep) || !types[extname(file)]) {
      response.writeHead(404).end();
      return;
    }
    try {
      const body = readFileSync(file);
      response.writeHead(200, { 'content-type': types[extname(file)] }).end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu'] });
});

after(async () => {
  await browser?.close();
  await new Promise((resolve) => server.close(resolve));
});

async function openPage(state = fixture(), hash = '') {
  const context = await browser.newContext({ viewport: { width: 1080, height: 782 } });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.addInitScript((snapshot) => {
    window.__posted = [];
    window.__tessalineTestHost = { post(json) { window.__posted.push(JSON.parse(json)); } };
    window.SETTINGS_HOST_ACTIVE = false;
    window.NATIVE_SETTINGS = snapshot;
  }, state);
  await page.goto(`${origin}/index.html${hash}`);
  await page.waitForFunction(() => typeof window.receiveSettings === 'function');
  return { page, context, errors };
}

const posted = (page) => page.evaluate(() => window.__posted);
const forget = (page) => page.evaluate(() => { window.__posted = []; });

test('the page says ready once and draws from the start state', async () => {
  const { page, context, errors } = await openPage();
  assert.deepEqual(await posted(page), [{ action: 'ready' }]);
  assert.equal(await page.textContent('[data-field=accountName]'), 'Ada Lovelace');
  assert.equal(await page.isChecked('[data-pref=showNotch]'), true);
  assert.equal(await page.isChecked('[data-pref=compactVoice]'), false);
  assert.equal(await page.inputValue('[data-pref=responseSize]'), '19');
  assert.deepEqual(errors, []);
  await context.close();
});

// [page, what the user does, the one message it posts]
const controls = [
  ['general', (p) => p.click('[data-pref=showNotch]'), { action: 'preference', key: 'showNotch', value: false }],
  ['general', (p) => p.click('[data-pref=compactVoice]'), { action: 'preference', key: 'compactVoice', value: true }],
  ['general', (p) => p.click('[data-pref=openAtLogin]'), { action: 'preference', key: 'openAtLogin', value: false }],
  ['general', (p) => p.selectOption('[data-action-select=appearance]', 'light'), { action: 'appearance', value: 'light' }],
  ['general', (p) => p.click('#check-update'), { action: 'check-update' }],
  ['general', (p) => p.click('.window-button.close'), { action: 'close' }],
  ['general', (p) => p.click('.window-button.minimize'), { action: 'minimize' }],
  ['general', (p) => p.click('.window-button.zoom'), { action: 'zoom' }],
  ['general', (p) => p.click('#sidebar-toggle'), { action: 'sidebar', value: false }],
  ['shortcuts', (p) => p.click('[data-record=assistantKey]'), { action: 'record-shortcut', key: 'assistantKey' }],
  ['shortcuts', (p) => p.click('[data-record=brackwelKey]'), { action: 'record-shortcut', key: 'brackwelKey' }],
  ['shortcuts', (p) => p.selectOption('#page-shortcuts [data-pref=assistantKey]', 'Right Command'),
    { action: 'preference', key: 'assistantKey', value: 'Right Command' }],
  ['shortcuts', (p) => p.click('[data-pref=voiceShortcuts]'), { action: 'preference', key: 'voiceShortcuts', value: false }],
  ['assistant', (p) => p.selectOption('[data-pref=voice]', 'onyx'), { action: 'preference', key: 'voice', value: 'onyx' }],
  ['assistant', (p) => p.fill('[data-pref=responseSize]', '22').then(() => p.press('[data-pref=responseSize]', 'Tab')),
    { action: 'preference', key: 'responseSize', value: 22 }],
  ['assistant', (p) => p.selectOption('[data-pref=responseFont]', 'mono'), { action: 'preference', key: 'responseFont', value: 'mono' }],
  ['assistant', (p) => p.click('#preview-voice'), { action: 'preview-voice' }],
  ['assistant', (p) => p.click('[data-pref=slackSend]'), { action: 'preference', key: 'slackSend', value: false }],
  ['brackwel', (p) => p.selectOption('#page-brackwel [data-pref=brackwelKey]', 'Left Shift'),
    { action: 'preference', key: 'brackwelKey', value: 'Left Shift' }],
  ['brackwel', (p) => p.click('[data-pref=appAware]'), { action: 'preference', key: 'appAware', value: false }],
  ['brackwel', (p) => p.click('#dictionary-list button'), { action: 'remove-term', id: 'A1' }],
  ['voice-text', (p) => p.click('#prepare-voice'), { action: 'prepare-voice' }],
  ['proactive', (p) => p.click('[data-pref=proactiveFlights]'), { action: 'preference', key: 'proactiveFlights', value: false }],
  ['proactive', (p) => p.click('[data-pref=notetakerDetect]'), { action: 'preference', key: 'notetakerDetect', value: false }],
  ['proactive', (p) => p.fill('[data-pref=quietStart]', '23').then(() => p.press('[data-pref=quietStart]', 'Tab')),
    { action: 'preference', key: 'quietStart', value: 23 }],
  ['proactive', (p) => p.fill('[data-pref=senders]', 'a@example.com').then(() => p.press('[data-pref=senders]', 'Tab')),
    { action: 'preference', key: 'senders', value: 'a@example.com' }],
  ['proactive', (p) => p.click('[data-preview=meeting]'), { action: 'preview', kind: 'meeting' }],
  ['privacy', (p) => p.click('[data-pref=analytics]'), { action: 'preference', key: 'analytics', value: false }],
  ['privacy', (p) => p.click('[data-pref=crashReports]'), { action: 'preference', key: 'crashReports', value: false }],
  ['privacy', (p) => p.click('#permission-list li:first-child input'), { action: 'set-permission', id: 'calendar', value: false }],
  ['privacy', (p) => p.click('#permission-list li:last-child button'), { action: 'manage-permission', id: 'microphone' }],
  ['connections', (p) => p.click('#managed-list button'), { action: 'managed-connect', toolkit: 'slack' }],
  ['mcp', (p) => p.click('#server-list button'), { action: 'remove-server', id: 'C1' }],
];

test('each control posts its exact action and payload', async () => {
  const { page, context, errors } = await openPage();
  for (const [name, act, expected] of controls) {
    await page.evaluate((hash) => { location.hash = hash; }, name);
    await page.waitForSelector(`#page-${name}:not([hidden])`);
    await forget(page);
    await act(page);
    assert.deepEqual(await posted(page), [expected], JSON.stringify(expected));
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test('the location hash picks the page and tells the application', async () => {
  const { page, context } = await openPage(fixture(), '#privacy');
  assert.equal(await page.isVisible('#page-privacy'), true);
  assert.equal(await page.isVisible('#page-general'), false);
  await forget(page);
  await page.click('a[data-page=notes]');
  await page.waitForSelector('#page-notes:not([hidden])');
  assert.deepEqual(await posted(page), [{ action: 'page', value: 'notes' }]);
  assert.equal(await page.isVisible('#page-privacy'), false);
  // The application sets the hash for a page it was asked to show.
  await forget(page);
  await page.evaluate(() => { if (location.hash !== '#tour') location.hash = 'tour'; });
  await page.waitForSelector('#page-tour:not([hidden])');
  assert.deepEqual(await posted(page), [{ action: 'page', value: 'tour' }]);
  await context.close();
});

test('receiveSettings draws the page again', async () => {
  const { page, context } = await openPage();
  const state = fixture();
  Object.assign(state, { showNotch: false, accountName: 'Grace Hopper', appearance: 'light', sidebarVisible: false,
    dictionary: [{ id: 'A2', phrase: 'Brackwel' }, { id: 'A3', phrase: 'Notch' }] });
  await page.evaluate((snapshot) => window.receiveSettings(snapshot), state);
  assert.equal(await page.isChecked('[data-pref=showNotch]'), false);
  assert.equal(await page.textContent('[data-field=accountName]'), 'Grace Hopper');
  assert.equal(await page.evaluate(() => document.body.classList.contains('light')), true);
  assert.equal(await page.isVisible('#sidebar'), false);
  await page.evaluate(() => { location.hash = 'brackwel'; });
  await page.waitForSelector('#page-brackwel:not([hidden])');
  assert.deepEqual(await page.$$eval('#dictionary-list li span', (spans) => spans.map((s) => s.textContent)), ['Brackwel', 'Notch']);
  // Drawing posts nothing of its own.
  assert.deepEqual((await posted(page)).filter((m) => m.action !== 'page'), [{ action: 'ready' }]);
  await context.close();
});

test('the shortcut state shows the held keys by this keyboard\'s names and the recording', async () => {
  const { page, context } = await openPage(fixture(), '#shortcuts');
  await page.evaluate(() => window.settingsShortcutState({ held: ['Left Command', 'Right Option'], recording: 'assistantKey' }));
  assert.equal(await page.textContent('#held-keys'), 'Left Super + Right Alt');
  assert.equal(await page.textContent('[data-record=assistantKey]'), 'Press a key… (Esc cancels)');
  assert.equal(await page.isVisible('#cancel-shortcut'), true);
  assert.equal(await page.textContent('#page-shortcuts [data-key-label=brackwelKey]'), 'Menu');
  await forget(page);
  await page.click('[data-record=assistantKey]');
  assert.deepEqual(await posted(page), [{ action: 'cancel-shortcut' }]);
  await page.evaluate(() => window.settingsShortcutState({ held: [], recording: '' }));
  assert.equal(await page.textContent('#held-keys'), '—');
  assert.equal(await page.isVisible('#cancel-shortcut'), false);
  await context.close();
});

test('hostile text in every text field shows literally, runs nothing and posts nothing', async () => {
  const hostile = '<img src=x onerror="window.__ran=1"><script>window.__ran=2</script>';
  const state = fixture();
  for (const [field, type] of Object.entries(contract.snapshot)) if (type === 'string') state[field] = hostile;
  state.page = 'general';
  state.appearance = 'dark';
  state.dictionary = [{ id: hostile, phrase: hostile }];
  state.replacements = [{ id: hostile, spoken: hostile, written: hostile }];
  state.servers = [{ id: hostile, name: hostile, command: hostile, args: hostile, status: hostile }];
  state.notes = [{ id: hostile, title: hostile, date: hostile }];
  state.notesTranscript = [{ time: hostile, speaker: hostile, text: hostile }];
  state.permissions = { [hostile]: hostile };
  state.managed.integrations = [{ id: hostile, title: hostile, description: hostile, enabled: true }];
  state.managed.error = hostile;
  state.appIcons = { calendar: 'javascript:window.__ran=3', notes: hostile };
  const { page, context, errors } = await openPage(state);
  await page.evaluate((snapshot) => window.receiveSettings(snapshot), state);
  await page.waitForTimeout(300);
  assert.equal(await page.evaluate(() => window.__ran), undefined);
  assert.equal(await page.textContent('[data-field=accountName]'), hostile);
  assert.equal(await page.textContent('[data-managed-error]'), hostile);
  assert.equal(await page.evaluate(() => document.querySelectorAll('img[src=x], script:not([src])').length), 0);
  assert.deepEqual(await posted(page), [{ action: 'ready' }]);
  assert.deepEqual(errors, []);
  await context.close();
});

const hostileText = '<img src=x onerror="window.__ran=1"><script>window.__ran=2</script>';

test('the feedback note saves its draft with one identifier and sends it', async () => {
  const state = fixture();
  state.feedbackDraft = { id: 'D1D1D1D1-0000-4000-8000-000000000001', title: 'Kept', message: 'From before' };
  const { page, context, errors } = await openPage(state, '#feedback');
  assert.equal(await page.inputValue('#feedback-form [name=title]'), 'Kept');
  await forget(page);
  await page.fill('#feedback-form [name=message]', 'From before, and more');
  await page.waitForFunction(() => window.__posted.some((m) => m.action === 'feedback-draft'));
  assert.deepEqual(await posted(page), [{ action: 'feedback-draft', id: state.feedbackDraft.id, title: 'Kept',
    message: 'From before, and more' }]);
  await forget(page);
  await page.click('#feedback-form button[type=submit]');
  assert.deepEqual(await posted(page), [{ action: 'feedback-submit', id: state.feedbackDraft.id, title: 'Kept',
    message: 'From before, and more' }]);
  await page.evaluate((message) => window.SettingsFeedback.result({ ok: false, message }), hostileText);
  assert.equal(await page.textContent('#feedback-status'), hostileText);
  assert.equal(await page.inputValue('#feedback-form [name=message]'), 'From before, and more');
  await page.evaluate(() => window.SettingsFeedback.result({ ok: true, message: 'Sent. Thanks for helping shape Tessaline.' }));
  assert.equal(await page.inputValue('#feedback-form [name=message]'), '');
  assert.equal(await page.evaluate(() => window.SettingsFeedback.insertDictation('dictated')), true);
  assert.equal(await page.inputValue('#feedback-form [name=message]'), 'dictated');
  assert.equal(await page.evaluate(() => window.__ran), undefined);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the support chat loads, sends and shows the conversation as text', async () => {
  const { page, context, errors } = await openPage();
  await forget(page);
  await page.evaluate(() => { location.hash = 'support'; });
  await page.waitForSelector('#page-support:not([hidden])');
  assert.deepEqual(await posted(page), [{ action: 'page', value: 'support' }, { action: 'support-load', markRead: true }]);
  await forget(page);
  await page.fill('#support-form [name=text]', '  Where is my note?  ');
  await page.click('#support-form button[type=submit]');
  const [sent] = await posted(page);
  assert.equal(sent.action, 'support-send');
  assert.equal(sent.text, 'Where is my note?');
  assert.match(sent.id, /^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$/);
  assert.match(await page.textContent('#support-list'), /Sending…/);
  await page.evaluate(([id, hostile]) => window.SettingsSupport.update({ ok: true, account: 'ada@example.com', sentId: id,
    conversation: { messages: [{ id, from: 'user', text: 'Where is my note?' }, { id: 'r', from: 'support', text: hostile }] } }),
  [sent.id, hostileText]);
  assert.equal(await page.textContent('#support-list li:last-child span:last-child'), hostileText);
  assert.doesNotMatch(await page.textContent('#support-list'), /Sending…/);
  await page.evaluate((hostile) => window.SettingsSupport.update({ ok: false, message: hostile }), hostileText);
  assert.equal(await page.textContent('#support-status'), hostileText);
  assert.equal(await page.evaluate(() => document.querySelectorAll('img[src=x], script:not([src])').length), 0);
  assert.equal(await page.evaluate(() => window.__ran), undefined);
  assert.deepEqual(errors, []);
  await context.close();
});

test('account deletion is asked for and its answer shown', async () => {
  const { page, context, errors } = await openPage(fixture(), '#tour');
  await forget(page);
  await page.click('[data-action=delete-account]');
  assert.deepEqual(await posted(page), [{ action: 'delete-account' }]);
  await page.evaluate(() => window.SettingsNative.accountDeleted({ ok: false, message: 'Your account wasn’t deleted.' }));
  assert.equal(await page.textContent('#account-status'), 'Your account wasn’t deleted.');
  await page.evaluate(() => window.SettingsNative.accountDeleted({ ok: true }));
  assert.equal(await page.textContent('#account-status'), 'Your account was deleted.');
  await forget(page);
  await page.click('[data-action=signout]');
  assert.deepEqual(await posted(page), [{ action: 'signout' }]);
  assert.deepEqual(errors, []);
  await context.close();
});

const NOTE_A = '0A6B3C2D-1E4F-4A5B-8C6D-7E8F9A0B1C2D';
const NOTE_B = '9F8E7D6C-5B4A-4938-A716-253443526170';

function noteRecord(id, title, extra = {}) {
  return { id, title, app: 'Zoom', date: 'Mar 4, 2025, 9:30 AM', day: 'Tuesday, March 4', duration: '45 min', status: 'ready',
    summary: '', decisions: [], actionItems: [], keyDates: [], error: '', lines: 2, ...extra };
}

function notesFixture() {
  const state = fixture();
  state.notes = [
    noteRecord(NOTE_B, 'Standup', { status: 'recording', duration: '5 min' }),
    noteRecord(NOTE_A, 'Budget review', { summary: 'The report is due on Friday.', decisions: ['Ship it'],
      actionItems: ['Send the budget report'], keyDates: ['Friday'] }),
  ];
  state.notesSelected = NOTE_A;
  state.notesTranscript = [{ time: '00:04', speaker: 'You', text: 'Shall we ship?' }, { time: '1:02:05', speaker: 'Others', text: 'Friday.' }];
  return state;
}

test('the meeting notes page lists, searches, opens and acts on a note', async () => {
  const { page, context, errors } = await openPage(notesFixture(), '#notes');
  assert.deepEqual(await page.$$eval('#notes-list li .name', (names) => names.map((n) => n.textContent)), ['Standup', 'Budget review']);
  assert.equal(await page.textContent('#note-title'), 'Budget review');
  assert.equal(await page.textContent('#note-meta'), 'Tuesday, March 4 · 45 min · Zoom · Ready');
  assert.deepEqual(await page.$$eval('#note-sections li', (items) => items.map((i) => i.textContent)),
    ['Ship it', 'Send the budget report', 'Friday']);
  assert.deepEqual(await page.$$eval('#transcript-list li', (rows) => rows.map((r) => r.textContent)),
    ['00:04YouShall we ship?', '1:02:05OthersFriday.']);

  // The search narrows the list on the page; it posts nothing.
  await forget(page);
  await page.fill('#notes-search', 'budget FRIDAY');
  assert.deepEqual(await page.$$eval('#notes-list li .name', (names) => names.map((n) => n.textContent)), ['Budget review']);
  await page.fill('#notes-search', 'nothing like this');
  assert.equal(await page.textContent('#notes-empty'), 'No meeting matches your search.');
  await page.fill('#notes-search', '');
  assert.deepEqual(await posted(page), []);

  // [what the user does, the message it posts]
  const acts = [
    [(p) => p.click(`#notes-list li[data-note="${NOTE_B}"]`), { action: 'notes-select', id: NOTE_B }],
    [(p) => p.click('#notes-copy'), { action: 'notes-copy', id: NOTE_A, part: 'notes' }],
    [(p) => p.click('#notes-copy-transcript'), { action: 'notes-copy', id: NOTE_A, part: 'transcript' }],
    [(p) => p.click('#notes-rewrite'), { action: 'notes-rewrite', id: NOTE_A }],
    [(p) => p.fill('#notes-ask [name=question]', '  When is it due?  ').then(() => p.click('#notes-ask button')),
      { action: 'notes-ask', id: NOTE_A, question: 'When is it due?' }],
  ];
  for (const [act, expected] of acts) {
    await forget(page);
    await act(page);
    assert.deepEqual(await posted(page), [expected], JSON.stringify(expected));
  }
  assert.equal(await page.textContent('#notes-rewrite'), 'Writing…');
  assert.equal(await page.textContent('#notes-answer'), 'Thinking…');
  await page.evaluate(([id, hostile]) => window.SettingsNotes.answer({ id, ok: true, text: hostile }), [NOTE_A, hostileText]);
  assert.equal(await page.textContent('#notes-answer'), hostileText);
  await page.evaluate((id) => window.SettingsNotes.rewritten({ id }), NOTE_A);
  assert.equal(await page.textContent('#notes-rewrite'), 'Write again');

  // Deleting asks on the page first: the second press posts.
  await forget(page);
  await page.click('#notes-delete');
  assert.equal(await page.textContent('#notes-delete'), 'Delete this meeting?');
  assert.deepEqual(await posted(page), []);
  await page.click('#notes-delete');
  assert.deepEqual(await posted(page), [{ action: 'notes-delete', id: NOTE_A }]);

  // Signed out: no questions and no rewrites.
  const signedOut = notesFixture();
  signedOut.notesSignedIn = false;
  await page.evaluate((snapshot) => window.receiveSettings(snapshot), signedOut);
  assert.equal(await page.isVisible('#notes-ask'), false);
  assert.equal(await page.isVisible('#notes-rewrite'), false);
  assert.equal(await page.isVisible('#notes-signed-out'), true);
  if (artifacts) {
    mkdirSync(artifacts, { recursive: true });
    await page.evaluate((snapshot) => window.receiveSettings(snapshot), notesFixture());
    await page.screenshot({ path: join(artifacts, 'settings-page-notes-selected.png') });
  }
  assert.equal(await page.evaluate(() => window.__ran), undefined);
  assert.deepEqual(errors, []);
  await context.close();
});

test('meeting notes and pending actions from outside show as text', async () => {
  const state = notesFixture();
  state.notes = [noteRecord(hostileText, hostileText, { app: hostileText, summary: hostileText, decisions: [hostileText],
    actionItems: [hostileText], keyDates: [hostileText], error: hostileText, day: hostileText, duration: hostileText })];
  state.notesSelected = hostileText;
  state.notesTranscript = [{ time: hostileText, speaker: hostileText, text: hostileText }];
  state.managed.pending = [{ id: hostileText, title: hostileText, toolkit: hostileText, state: 'pending', tool: hostileText }];
  const { page, context, errors } = await openPage(state, '#notes');
  assert.equal(await page.textContent('#note-title'), hostileText);
  assert.equal(await page.textContent('#note-summary'), hostileText);
  assert.equal(await page.textContent('#note-error'), hostileText);
  assert.equal(await page.textContent('#transcript-list li span:last-child'), hostileText);
  await page.evaluate(() => { location.hash = 'connections'; });
  await page.waitForSelector('#page-connections:not([hidden])');
  assert.equal(await page.textContent('#pending-list li .name'), hostileText);
  assert.equal(await page.evaluate(() => document.querySelectorAll('img[src=x], script:not([src])').length), 0);
  assert.equal(await page.evaluate(() => window.__ran), undefined);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the connections page reviews a pending action and connects the local apps', async () => {
  const state = fixture();
  state.managed.pending = [{ id: '6F1C2A4E-9B7D-4E21-8C3A-2D5B7E9F0A13', title: 'Review email', toolkit: 'gmail', state: 'pending',
    tool: 'GMAIL_SEND_EMAIL' }];
  const { page, context, errors } = await openPage(state, '#connections');
  const acts = [
    [(p) => p.click('#pending-list button'), { action: 'managed-resume', id: '6F1C2A4E-9B7D-4E21-8C3A-2D5B7E9F0A13' }],
    [(p) => p.click('[data-action=apple-calendar-connect]'), { action: 'apple-calendar-connect' }],
    [(p) => p.click('#apple-calendar-toggle'), { action: 'apple-calendar-toggle', value: false }],
    [(p) => p.click('#notes-connect'), { action: 'apple-notes-connect' }],
  ];
  for (const [act, expected] of acts) {
    await forget(page);
    await act(page);
    assert.deepEqual(await posted(page), [expected], JSON.stringify(expected));
  }
  state.appleNotes = { enabled: false, connecting: true };
  await page.evaluate((snapshot) => window.receiveSettings(snapshot), state);
  assert.equal(await page.textContent('#notes-connect'), 'Connecting…');
  assert.equal(await page.isDisabled('#notes-connect'), true);
  state.appleNotes = { enabled: true, connecting: false };
  await page.evaluate((snapshot) => window.receiveSettings(snapshot), state);
  await forget(page);
  await page.click('#notes-disconnect');
  assert.deepEqual(await posted(page), [{ action: 'apple-notes-disconnect' }]);
  await page.evaluate(() => { location.hash = 'tour'; });
  await page.waitForSelector('#page-tour:not([hidden])');
  await forget(page);
  await page.click('[data-action=acknowledgements]');
  assert.deepEqual(await posted(page), [{ action: 'acknowledgements' }]);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a screenshot of every page', async () => {
  if (!artifacts) return;
  mkdirSync(artifacts, { recursive: true });
  const { page, context } = await openPage();
  for (const name of contract.pages) {
    await page.evaluate((hash) => { location.hash = hash; }, name);
    await page.waitForSelector(`#page-${name}:not([hidden])`);
    await page.screenshot({ path: join(artifacts, `settings-page-${name}.png`) });
  }
  await context.close();
});
