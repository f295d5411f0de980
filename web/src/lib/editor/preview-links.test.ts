// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { documentBody } from './document-box';
import { handlePreviewLinkClick, linkScrolling, locateSourceWord, sourceWordAt, wordAround } from './preview-links';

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

// A paragraph of a document's box laid out as the engine would, on a grid: `perLine` characters a
// line, each 8 px wide and 16 px high, 4 px between lines. The space a line ends with draws no box
// (the line break took it), nor does hidden text (`.hidden`, which takes no room). Answers the
// paragraph's text, each character's box, the word around a character, and how many times the
// engine was asked for boxes.
function laidOutParagraph(html: string, perLine: number) {
  document.body.innerHTML = '<div class="sheet"></div>';
  const host = document.querySelector<HTMLElement>('.sheet')!;
  const body = documentBody(host);
  body.innerHTML = `<p data-src-start="0" data-src-end="9">${html}</p>`;
  const paragraph = body.querySelector('p')!;
  const texts: Text[] = [];
  const walker = document.createTreeWalker(paragraph, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) texts.push(node as Text);
  const text = texts.map((node) => node.data).join('');
  const starts = new Map<Node, number>();
  texts.reduce((start, node) => (starts.set(node, start), start + node.data.length), 0);
  const indexOf = (node: Node, offset: number) => starts.get(node)! + offset;
  // The text node of each character.
  const holders = texts.flatMap((node) => Array.from(node.data, () => node));
  // Hidden text takes no room; the other characters take the next place on the grid.
  const hidden = (index: number) => holders[index].parentElement?.classList.contains('hidden') ?? false;
  const places: number[] = [];
  for (let index = 0, place = 0; index < text.length; index++) places.push(hidden(index) ? -1 : place++);
  const drawn = (index: number) => places[index] >= 0 && !(text[index] === ' ' && places[index] % perLine === perLine - 1);
  const boxOf = (index: number) => {
    const line = Math.floor(places[index] / perLine);
    const left = 10 + (places[index] % perLine) * 8;
    const top = 30 + line * 20;
    return { left, right: left + 8, top, bottom: top + 16, width: 8, height: 16, x: left, y: top };
  };
  let asked = 0;
  Range.prototype.getClientRects = function (this: Range) {
    asked += 1;
    const boxes = [];
    for (let index = indexOf(this.startContainer, this.startOffset); index < indexOf(this.endContainer, this.endOffset); index++) {
      if (drawn(index)) boxes.push(boxOf(index));
    }
    return boxes as unknown as DOMRectList;
  };
  document.elementFromPoint = () => host;
  (host.shadowRoot as ShadowRoot & { elementFromPoint(x: number, y: number): Element | null }).elementFromPoint = () => paragraph;
  const boxes = Array.from(text, (_, index) => (drawn(index) ? boxOf(index) : null));
  // The word around a character as the text node holding it reads it.
  const wordAt = (index: number) => wordAround(holders[index].data, index - indexOf(holders[index], 0));
  return { text, boxes, wordAt, asked: () => asked };
}

// The word nearest to a point by the boxes of every character: first up or down, then sideways.
function nearestWord(
  boxes: ({ left: number; right: number; top: number; bottom: number } | null)[],
  wordAt: (index: number) => string,
  x: number,
  y: number,
): string {
  let best = { index: -1, away: [Infinity, Infinity] };
  boxes.forEach((box, index) => {
    if (!box) return;
    const away = [Math.max(box.top - y, 0, y - box.bottom), Math.max(box.left - x, 0, x - box.right)];
    if (away[0] < best.away[0] || (away[0] === best.away[0] && away[1] < best.away[1])) best = { index, away };
  });
  return wordAt(best.index);
}

describe('Go to source over a laid-out paragraph', () => {
  afterEach(() => {
    delete (Range.prototype as Partial<Range>).getClientRects;
  });

  // Deterministic pseudo-random numbers in [0, 1).
  function numbers(seed: number): () => number {
    let state = seed;
    return () => {
      state = (state * 1103515245 + 12345) % 2147483648;
      return state / 2147483648;
    };
  }

  it.each([
    ['plain words', 1, 40, 400],
    ['words across emphasis and hidden text', 2, 31, 900],
    ['a long paragraph', 3, 97, 6000],
  ])('finds the word nearest to the pointer in %s, as a search of every character does', (_what, seed, perLine, words) => {
    const random = numbers(seed);
    const parts = Array.from({ length: words }, (_, i) => {
      const word = `w${Math.floor(random() * 100000)}${'x'.repeat(Math.floor(random() * 9))}`;
      if (seed === 2 && i % 7 === 3) return `<em>${word}</em>`;
      if (seed === 2 && i % 11 === 5) return `<span class="hidden">${word.repeat(i % 3 === 0 ? 30 : 1)}</span>`;
      return word;
    });
    const { text, boxes, wordAt } = laidOutParagraph(parts.join(' '), perLine);
    const lines = Math.ceil(text.length / perLine);
    for (let i = 0; i < 200; i++) {
      // Points over the text, between its lines, beside it, above and below it.
      const x = -20 + random() * (perLine * 8 + 60);
      const y = 10 + random() * (lines * 20 + 40);
      expect(sourceWordAt(x, y)?.word ?? '', `at ${x}, ${y}`).toBe(nearestWord(boxes, wordAt, x, y));
    }
  });

  it('asks the engine for the boxes of a long paragraph a few times, not once for every character', () => {
    const words = Array.from({ length: 20000 }, (_, i) => `word${i}`).join(' ');
    const { text, asked } = laidOutParagraph(words, 120);
    const last = Math.ceil(text.length / 120) - 1;
    const found = sourceWordAt(10 + 60 * 8 + 4, 30 + last * 20 + 8);
    expect(found?.word).toMatch(/^word\d+$/);
    expect(asked()).toBeLessThan(1000);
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
