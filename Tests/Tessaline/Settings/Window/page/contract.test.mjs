// The page's side of the contract it shares with the application
// (Resources/SettingsDesign/contract.json): the actions it posts with their
// payloads, the functions it defines, its pages and the snapshot fields it
// reads; and the rules of its markup (the content policy, no inline script,
// no markup made from text).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

const folder = join(process.env.TESSALINE_SOURCE_DIR, 'Resources', 'SettingsDesign');
const contract = JSON.parse(readFileSync(join(folder, 'contract.json'), 'utf8'));
const source = readFileSync(join(folder, 'actions.js'), 'utf8');
const page = await import(`data:text/javascript,${encodeURIComponent(source)}`);
const html = readFileSync(join(folder, 'index.html'), 'utf8');

test('every action on both sides, with the same payload', () => {
  assert.deepEqual(Object.keys(page.ACTIONS), contract.actions.map((action) => action.name));
  for (const action of contract.actions) {
    assert.deepEqual([...page.ACTIONS[action.name]].sort(), Object.keys(action.payload).sort(), action.name);
  }
});

test('the functions the application calls', () => {
  assert.deepEqual([...page.FUNCTIONS].sort(), Object.keys(contract.functions).sort());
});

test('the pages', () => {
  assert.deepEqual(page.PAGES, contract.pages);
  for (const name of contract.pages) {
    assert.ok(html.includes(`data-section="${name}"`), name);
    assert.ok(html.includes(`href="#${name}"`), name);
  }
});

test('the snapshot fields and their types', () => {
  assert.deepEqual(page.FIELDS, contract.snapshot);
});

test('the forms the application resets', () => {
  for (const id of contract.forms) assert.ok(html.includes(`<form id="${id}"`), id);
});

test('the markup keeps its content policy and runs no inline script', () => {
  assert.ok(html.includes(`content="default-src 'self'; img-src 'self' data:; object-src 'none'; frame-src 'none'; base-uri 'none'; form-action 'none'"`));
  for (const tag of html.match(/<script[^>]*>/g)) assert.match(tag, /\ssrc="/);
  assert.doesNotMatch(html, /\son[a-z]+=/i);
  for (const file of ['settings.js', 'host.js', 'actions.js']) {
    const script = readFileSync(join(folder, file), 'utf8');
    assert.doesNotMatch(script, /innerHTML|outerHTML|insertAdjacentHTML|document\.write|eval\(|new Function/, file);
  }
});
