// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { documentBody } from './document-box';
import { handlePreviewLinkClick, linkScrolling, locateSourceWord, wordAround } from './preview-links';

describe('Go to source', () => {
  it.each([
    ['hello wor|ld!', 'world'],
    ["it's a |well-known_fact.", "well-known_fact"],
    ['|', ''],
  ])('reads the word around %j', (marked, word) => {
    expect(wordAround(marked.replace('|', ''), marked.indexOf('|'))).toBe(word);
  });

  const text = 'Intro.\n\nThe cat sat on the Category of cats.\n';
  const block = { start: 8, end: text.length };
  it.each([
    ['a whole word in any case', 'CAT', 'cat'],
    ['part of a word when no whole word matches', 'ategor', 'ategor'],
    ['the block start when the word is missing', 'dog', ''],
  ])('finds %s', (_what, word, selected) => {
    const { from, to } = locateSourceWord(text, { word, ...block });
    expect(text.slice(from, to)).toBe(selected);
    if (selected === '') expect(from).toBe(8);
  });
});

describe('preview links', () => {
  // Clicks a link of a document shown in its box, heard where the page hears it: by a listener
  // outside the box, to which the event comes from the box's host.
  function click(html: string, selector: string) {
    document.body.innerHTML = '<div class="stack"><div class="sheet"></div></div>';
    const stack = document.querySelector<HTMLElement>('.stack')!;
    const live = documentBody(stack.querySelector<HTMLElement>('.sheet')!);
    live.innerHTML = html;
    const openExternal = vi.fn(() => Promise.resolve());
    let handled = false;
    let target: EventTarget | null = null;
    stack.addEventListener('click', (event) => {
      target = event.target;
      handled = handlePreviewLinkClick(event, live, openExternal, vi.fn());
    });
    const event = new MouseEvent('click', { bubbles: true, composed: true, cancelable: true });
    live.querySelector(selector)!.dispatchEvent(event);
    expect(target).toBe(stack.querySelector('.sheet'));
    return { handled, prevented: event.defaultPrevented, openExternal };
  }

  it.each([
    ['an https link', '<a href="https://e.org/x">x</a>', 'https://e.org/x'],
    ['a mail link in capitals', '<a href="MAILTO:a@e.org">x</a>', 'MAILTO:a@e.org'],
    ['a relative link', '<a href="notes.md">x</a>', null],
    // An image map's areas are links too; followed, one would take the page itself away.
    ['a relative image map area', '<map name="m"><area href="/elsewhere" shape="default"></map><img usemap="#m">', null],
    ['a web image map area', '<map name="m"><area href="https://e.org/y" shape="default"></map><img usemap="#m">', 'https://e.org/y'],
    ['a link around other elements', '<a href="https://e.org/z"><em>x</em></a>', 'https://e.org/z'],
  ])('never follows %s and opens only web and mail addresses', (_what, html, opened) => {
    const { handled, prevented, openExternal } = click(html, html.startsWith('<map') ? 'area' : html.includes('<em>') ? 'em' : 'a');
    expect(handled && prevented).toBe(true);
    if (opened) expect(openExternal).toHaveBeenCalledWith(opened);
    else expect(openExternal).not.toHaveBeenCalled();
  });

  it('scrolls to an anchor target inside the live preview', () => {
    const scroll = vi.fn();
    Element.prototype.scrollIntoView = scroll;
    click('<a class="eq-ref" href="#eq-a" data-anchor="eq-a">(1)</a><span id="eq-a"></span>', 'a');
    expect(scroll).toHaveBeenCalledWith({ behavior: 'smooth', block: 'center' });
    expect(scroll.mock.contexts[0]).toHaveProperty('id', 'eq-a');
  });

  it('leaves links outside a document alone', () => {
    document.body.innerHTML = '<a href="https://e.org">x</a>';
    const event = new MouseEvent('click', { cancelable: true });
    Object.defineProperty(event, 'target', { value: document.querySelector('a') });
    expect(handlePreviewLinkClick(event, null, vi.fn(), vi.fn())).toBe(false);
    expect(event.defaultPrevented).toBe(false);
  });
});

describe('scroll link', () => {
  function scroller(height: number, client: number): HTMLElement {
    const element = document.createElement('div');
    Object.defineProperty(element, 'scrollHeight', { value: height });
    Object.defineProperty(element, 'clientHeight', { value: client });
    return element;
  }

  it('moves the other side to the same fraction without moving the first one back', () => {
    const editor = scroller(1100, 100);
    const stack = document.createElement('div');
    const preview = scroller(2100, 100);
    stack.append(preview);
    const closeMenu = vi.fn();
    const { stop } = linkScrolling(editor, stack, () => preview, closeMenu);
    editor.scrollTop = 500;
    editor.dispatchEvent(new Event('scroll'));
    expect(preview.scrollTop).toBe(1000);
    preview.dispatchEvent(new Event('scroll'));
    expect(editor.scrollTop).toBe(500);
    expect(closeMenu).toHaveBeenCalled();
    stop();
    editor.scrollTop = 0;
    editor.dispatchEvent(new Event('scroll'));
    expect(preview.scrollTop).toBe(1000);
  });

  it('follows the page in view only: other pages and blocks scrolled sideways inside move nothing', () => {
    const editor = scroller(1100, 100);
    const stack = document.createElement('div');
    const [first, second] = [scroller(2100, 100), scroller(600, 100)];
    const wide = document.createElement('pre');
    first.append(wide);
    stack.append(first, second);
    let shown = first;
    const closeMenu = vi.fn();
    const link = linkScrolling(editor, stack, () => shown, closeMenu);
    second.scrollTop = 250;
    second.dispatchEvent(new Event('scroll'));
    wide.dispatchEvent(new Event('scroll'));
    expect(editor.scrollTop).toBe(0);
    expect(closeMenu).not.toHaveBeenCalled();
    shown = second;
    editor.scrollTop = 500;
    editor.dispatchEvent(new Event('scroll'));
    expect(second.scrollTop).toBe(250);
    expect(first.scrollTop).toBe(0);
    // A page coming into view after the editor moved catches up with it.
    shown = first;
    link.followEditor();
    expect(first.scrollTop).toBe(1000);
    link.stop();
  });

  it('puts a preview that grew back beside the editor, in the next frame', async () => {
    const editor = scroller(1100, 100);
    let height = 600;
    const preview = document.createElement('div');
    Object.defineProperty(preview, 'scrollHeight', { get: () => height });
    Object.defineProperty(preview, 'clientHeight', { value: 100 });
    const stack = document.createElement('div');
    stack.append(preview);
    const link = linkScrolling(editor, stack, () => preview);
    // The editor at its end, the preview followed while it held a part of the text.
    editor.scrollTop = 1000;
    editor.dispatchEvent(new Event('scroll'));
    expect(preview.scrollTop).toBe(500);
    height = 2100;
    link.followEditorSoon();
    link.followEditorSoon();
    expect(preview.scrollTop).toBe(500);
    await new Promise((resolve) => requestAnimationFrame(resolve));
    expect(preview.scrollTop).toBe(2000);
    // The preview's own scroll event moves the editor nowhere.
    preview.dispatchEvent(new Event('scroll'));
    expect(editor.scrollTop).toBe(1000);
    link.stop();
  });
});
