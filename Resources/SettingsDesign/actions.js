// What the page sends and what it defines, checked against contract.json
// by the tests of both sides.

// Every action the page may post, with the members of its payload.
export const ACTIONS = {
  'feedback-draft': ['id', 'title', 'message'],
  'feedback-submit': ['id', 'title', 'message'],
  'support-load': ['markRead'],
  'support-send': ['id', 'text'],
  'ready': [],
  'record-shortcut': ['key'],
  'cancel-shortcut': [],
  'preference': ['key', 'value'],
  'page': ['value'],
  'sidebar': ['value'],
  'appearance': ['value'],
  'manage-permission': ['id'],
  'set-permission': ['id', 'value'],
  'apple-calendar-connect': [],
  'apple-calendar-toggle': ['value'],
  'apple-notes-connect': [],
  'apple-notes-disconnect': [],
  'prepare-voice': [],
  'check-update': [],
  'close': [],
  'minimize': [],
  'zoom': [],
  'preview-voice': [],
  'stop-preview': [],
  'acknowledgements': [],
  'managed-connect': ['toolkit'],
  'managed-off': ['toolkit'],
  'managed-resume': ['id'],
  'add-server': ['name', 'command', 'args', 'environment'],
  'remove-server': ['id'],
  'preview': ['kind'],
  'save-term': ['id', 'phrase'],
  'remove-term': ['id'],
  'save-replacement': ['id', 'spoken', 'written'],
  'remove-replacement': ['id'],
  'notes-select': ['id'],
  'notes-delete': ['id'],
  'notes-copy': ['id', 'part'],
  'notes-ask': ['id', 'question'],
  'notes-rewrite': ['id'],
  'signout': [],
  'delete-account': [],
  'tour': ['label', 'stage'],
};

// The functions the native side calls.
export const FUNCTIONS = [
  'receiveSettings', 'settingsPreview', 'SettingsUI.setActive', 'settingsShortcutState', 'settingsNotice',
  'SettingsNotes.answer', 'SettingsNotes.rewritten', 'SettingsNative.accountDeleted', 'SettingsSupport.update',
  'SettingsFeedback.insertDictation', 'SettingsFeedback.result',
];

// The pages, by the names of their location hash.
export const PAGES = [
  'general', 'shortcuts', 'assistant', 'brackwel', 'voice-text', 'proactive', 'connections', 'mcp', 'feedback',
  'support', 'privacy', 'notes', 'tour',
];

// The snapshot's fields the page reads, with their JSON types.
export const FIELDS = {
  showNotch: 'boolean', clickToOpen: 'boolean', selectionActions: 'boolean', compactVoice: 'boolean',
  nowPlaying: 'boolean', volumeBar: 'boolean', brightnessBar: 'boolean', fileAccess: 'boolean',
  voiceShortcuts: 'boolean', speakResponses: 'boolean', sendEmail: 'boolean', slackSend: 'boolean',
  appAware: 'boolean', builtInMic: 'boolean', proactiveEmail: 'boolean', proactiveMeetings: 'boolean',
  proactiveMorning: 'boolean', proactiveEvening: 'boolean', proactiveReplies: 'boolean', proactiveRecap: 'boolean',
  proactiveCalendarTidy: 'boolean', proactiveFocus: 'boolean', proactiveEmailDates: 'boolean',
  proactiveFlights: 'boolean', proactiveQuiet: 'boolean', notetakerDetect: 'boolean',
  responseSize: 'number', proactiveDuration: 'number', quietStart: 'number', quietEnd: 'number',
  morningHour: 'number', emailCap: 'number', dailyLimit: 'number',
  openAtLogin: 'boolean', autoUpdates: 'boolean', analytics: 'boolean', crashReports: 'boolean',
  permissions: 'object', version: 'string', checkingUpdate: 'boolean', canCheckUpdate: 'boolean',
  updateStatus: 'string', page: 'string', sidebarVisible: 'boolean', appearance: 'string',
  accountName: 'string', accountEmail: 'string', feedbackSignedIn: 'boolean', feedbackDraft: 'object',
  assistantKey: 'string', brackwelKey: 'string', imageModel: 'string', responseFont: 'string', voice: 'string',
  cleanup: 'string', localVoiceStatus: 'string', localVoiceReady: 'boolean', localVoicePreparing: 'boolean',
  dictatedWords: 'number', savedTime: 'string', dictionary: 'array', replacements: 'array', senders: 'string',
  servers: 'array', notes: 'array', notesSelected: 'string', notesTranscript: 'array', notesSignedIn: 'boolean',
  appleCalendar: 'object', appleNotes: 'object', appIcons: 'object', managed: 'object',
};

// The hold keys: the value the native side takes, and the key's name on
// this keyboard.
export const HOLD_KEYS = [
  ['Fn', 'Menu'], ['Right Command', 'Right Super'], ['Left Command', 'Left Super'], ['Right Option', 'Right Alt'],
  ['Left Option', 'Left Alt'], ['Right Control', 'Right Ctrl'], ['Left Control', 'Left Ctrl'],
  ['Right Shift', 'Right Shift'], ['Left Shift', 'Left Shift'],
];
