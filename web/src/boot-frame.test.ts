// @vitest-environment jsdom
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, it } from 'vitest';

// index.html draws the window's frame before the page's script runs, in the theme the writer
// chose; the theme comes from a classic script that runs before the body's first paint.
const here = dirname(fileURLToPath(import.meta.url));
const bootTheme = readFileSync(join(here, '../public/boot-theme.js'), 'utf8');
const indexHtml = readFileSync(join(here, '../index.html'), 'utf8');

const runBootTheme = () => new Function(bootTheme)();

describe('the frame drawn before the script', () => {
  afterEach(() => {
    localStorage.clear();
    document.body.className = '';
  });

  it.each([
    ['light', true],
    ['dark', false],
    [null, false],
  ])('stored theme %s gives a light body: %s', (stored, light) => {
    if (stored !== null) localStorage.setItem('sorvane:theme', stored);
    runBootTheme();
    expect(document.body.classList.contains('light')).toBe(light);
  });

  it('starts dark when storage refuses to be read', () => {
    const original = Object.getOwnPropertyDescriptor(window, 'localStorage')!;
    Object.defineProperty(window, 'localStorage', {
      configurable: true,
      get() {
        throw new DOMException('denied', 'SecurityError');
      },
    });
    try {
      expect(runBootTheme).not.toThrow();
      expect(document.body.classList.contains('light')).toBe(false);
    } finally {
      Object.defineProperty(window, 'localStorage', original);
    }
  });

  it('sets the theme before the frame is drawn and puts the frame where the page mounts', () => {
    const page = new DOMParser().parseFromString(indexHtml, 'text/html');
    const theme = page.querySelector('script[src="/boot-theme.js"]')!;
    const frame = page.querySelector('#app > .boot-frame')!;
    expect(theme.parentElement).toBe(page.body);
    expect(theme.compareDocumentPosition(frame) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    // A classic script, so that it runs (and blocks the first paint) where it stands.
    expect(theme.hasAttribute('type') || theme.hasAttribute('defer') || theme.hasAttribute('async')).toBe(false);
    expect(frame.getAttribute('aria-hidden')).toBe('true');
  });
});
