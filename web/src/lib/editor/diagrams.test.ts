// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from 'vitest';

const render = vi.fn<(id: string, source: string) => Promise<{ svg: string }>>();

const {
  DIAGRAM_LIBRARY_REST_MS,
  DIAGRAM_MESSAGES,
  STORED_DIAGRAMS_KEY,
  finishDiagramSvg,
  hydrateDiagrams,
  renderDiagram,
  setDiagramLibraryLoader,
} = await import('./diagrams');
// The library's frame needs the web view; here it draws in the test's own document.
const standIn = () => ({
  mermaid: { initialize: vi.fn(), render: (id: string, source: string) => render(id, source) },
  document,
  asked: 0,
});
setDiagramLibraryLoader(async () => standIn());
const { PreviewHydrator } = await import('./hydration');
const hydrator = new PreviewHydrator();
const hydratePreview = (body: () => Element | null) => hydrator.hydrate(body);
const { Sanitizer } = await import('./sanitize');
const sanitizeMathSvg = new Sanitizer().mathSvg;

const SVG = (body = '<rect width="10" height="10"/>', viewBox = '0 0 120 40') =>
  `<svg xmlns="http://www.w3.org/2000/svg" viewBox="${viewBox}" role="graphics-document"><style>.n{fill:#123456}</style>${body}</svg>`;

beforeEach(() => render.mockReset());

describe('finishDiagramSvg', () => {
  it('sizes the picture, puts a white plate first and inlines styles', () => {
    const image = finishDiagramSvg(SVG('<rect class="n" width="10" height="10"/>'));
    expect(image).toMatchObject({ width: 120, height: 40 });
    const svg = new DOMParser().parseFromString(image.svg, 'image/svg+xml').documentElement;
    expect(svg.getAttribute('width')).toBe('120px');
    expect(svg.hasAttribute('role')).toBe(false);
    expect(svg.firstElementChild?.getAttribute('fill')).toBe('#FFFFFF');
    expect(svg.querySelector('style')).toBeNull();
    expect(svg.querySelector('[class]')).toBeNull();
  });

  it('turns HTML labels into centred SVG text lines', () => {
    const label =
      '<foreignObject x="10" y="20" width="100" height="40"><div xmlns="http://www.w3.org/1999/xhtml">One<br/>Two</div></foreignObject>';
    const svg = finishDiagramSvg(SVG(label)).svg;
    expect(svg).not.toContain('foreignObject');
    expect(svg).toMatch(/<tspan x="60" y="30.4"[^>]*>One<\/tspan><tspan x="60" y="49.6"[^>]*>Two<\/tspan>/);
  });

  it('reads the links of click directives, whose prefix the library leaves undeclared', () => {
    const linked = '<a xlink:href="/notes.md" transform="translate(8, 3)"><rect width="10" height="10"/></a>';
    const svg = new DOMParser().parseFromString(finishDiagramSvg(SVG(linked)).svg, 'image/svg+xml').documentElement;
    expect(svg.querySelector('a rect')).not.toBeNull();
    expect(svg.querySelector('a')?.getAttributeNS('http://www.w3.org/1999/xlink', 'href')).toBe('/notes.md');
  });

  it.each([
    ['not SVG', '<html></html>', DIAGRAM_MESSAGES.unreadable],
    ['unparseable', '<svg', DIAGRAM_MESSAGES.unreadable],
    ['without a view box', SVG('', ''), DIAGRAM_MESSAGES.noSize],
    ['with an empty view box', SVG('', '0 0 0 10'), DIAGRAM_MESSAGES.noSize],
  ])('refuses a picture %s', (_what, svg, message) => {
    expect(() => finishDiagramSvg(svg)).toThrow(message);
  });
});

describe('renderDiagram', () => {
  it('renders the same source once and an edited source anew', async () => {
    render.mockResolvedValue({ svg: SVG() });
    await Promise.all([renderDiagram('mermaid', 'graph A'), renderDiagram('mermaid', 'graph A')]);
    await renderDiagram('mermaid', 'graph B');
    expect(render.mock.calls.map(([, source]) => source)).toEqual(['graph A', 'graph B']);
    expect(render.mock.calls[0][0]).toMatch(/^sorvane-diagram-\d+$/);
  });

  it('summarises a library error and tries again next time', async () => {
    render.mockRejectedValueOnce(new Error('Parse error on line 2:\n  ...\n\nExpecting NODE, got EOF'));
    await expect(renderDiagram('mermaid', 'graph C')).rejects.toThrow('mermaid: Parse error on line 2: Expecting NODE, got EOF');
    render.mockResolvedValueOnce({ svg: SVG() });
    await expect(renderDiagram('mermaid', 'graph C')).resolves.toMatchObject({ width: 120 });
  });
});

describe('hydration', () => {
  function preview(html: string): HTMLElement {
    const body = document.createElement('div');
    body.className = 'preview-body';
    body.innerHTML = html;
    document.body.append(body);
    return body;
  }

  it('fills diagram placeholders and shows failures in place', async () => {
    render.mockImplementation(async (_id, source) => {
      if (source === 'bad') throw new Error('nope');
      return { svg: SVG() };
    });
    const body = preview(
      '<div class="diagram" data-diagram="mermaid" data-pending="true">graph D</div>' +
        '<div class="diagram" data-diagram="mermaid" data-pending="true">bad</div>',
    );
    await hydrateDiagrams(body, sanitizeMathSvg);
    const [good, bad] = Array.from(body.children);
    expect(good.querySelector('svg')).not.toBeNull();
    expect(good.hasAttribute('data-pending')).toBe(false);
    expect(bad.getAttribute('data-error')).toBe('true');
    expect(bad.textContent).toBe('mermaid: nope');
  });

  it('lets a newer preview overtake an older hydration before it touches the page', async () => {
    render.mockResolvedValue({ svg: SVG() });
    const body = preview('<div class="diagram" data-diagram="mermaid" data-pending="true">graph E</div>');
    const older = hydratePreview(() => body);
    const newer = hydratePreview(() => null);
    await Promise.all([older, newer]);
    expect(body.firstElementChild?.getAttribute('data-pending')).toBe('true');
    await hydratePreview(() => body);
    expect(body.firstElementChild?.hasAttribute('data-pending')).toBe(false);
  });
});

describe('the library at rest', () => {
  it('is let go once no render was asked for a while, and loaded again for the next diagram', async () => {
    vi.useFakeTimers();
    const loads: string[] = [];
    setDiagramLibraryLoader(async () => {
      loads.push('load');
      return { ...standIn(), unload: () => loads.push('unload') };
    });
    try {
      let finish: (value: { svg: string }) => void = () => {};
      render.mockImplementationOnce(() => new Promise((done) => (finish = done)));
      const slow = renderDiagram('mermaid', 'graph R1');
      // A render under way keeps the library however long it takes.
      await vi.advanceTimersByTimeAsync(DIAGRAM_LIBRARY_REST_MS * 3);
      expect(loads).toEqual(['load']);
      finish({ svg: SVG() });
      await slow;
      // A render asked for before the rest is due keeps it too.
      await vi.advanceTimersByTimeAsync(DIAGRAM_LIBRARY_REST_MS - 1);
      render.mockResolvedValueOnce({ svg: SVG() });
      await renderDiagram('mermaid', 'graph R2');
      await vi.advanceTimersByTimeAsync(DIAGRAM_LIBRARY_REST_MS - 1);
      expect(loads).toEqual(['load']);
      await vi.advanceTimersByTimeAsync(1);
      expect(loads).toEqual(['load', 'unload']);
      // A drawn picture needs no library; a new one loads it again.
      await renderDiagram('mermaid', 'graph R2');
      expect(loads).toEqual(['load', 'unload']);
      render.mockResolvedValueOnce({ svg: SVG() });
      await expect(renderDiagram('mermaid', 'graph R3')).resolves.toMatchObject({ width: 120 });
      expect(loads).toEqual(['load', 'unload', 'load']);
      expect(render.mock.calls.map(([, source]) => source)).toEqual(['graph R1', 'graph R2', 'graph R3']);
    } finally {
      await vi.runOnlyPendingTimersAsync();
      vi.useRealTimers();
      setDiagramLibraryLoader(async () => standIn());
    }
  });
});

describe('pictures kept from one session to the next', () => {
  // A new page session: the module loaded afresh over the same local storage, with a library
  // whose loads are counted.
  async function nextSession() {
    vi.resetModules();
    const diagrams = await import('./diagrams');
    const loads: string[] = [];
    diagrams.setDiagramLibraryLoader(async () => {
      loads.push('load');
      return standIn();
    });
    return { ...diagrams, loads };
  }
  const storedEntry = () => JSON.parse(localStorage.getItem(STORED_DIAGRAMS_KEY) ?? 'null');

  beforeEach(() => localStorage.clear());

  it('shows a picture drawn in an earlier session without loading the library, the same picture', async () => {
    const first = await nextSession();
    render.mockResolvedValueOnce({ svg: SVG('<rect class="n" width="10" height="10"/>') });
    const drawn = await first.renderDiagram('mermaid', 'graph S1');
    expect(first.loads).toEqual(['load']);

    const second = await nextSession();
    await expect(second.renderDiagram('mermaid', 'graph S1')).resolves.toEqual(drawn);
    expect(second.loads).toEqual([]);
    expect(render).toHaveBeenCalledTimes(1);
    // An edited source is drawn by the library, and kept beside the first.
    render.mockResolvedValueOnce({ svg: SVG() });
    await second.renderDiagram('mermaid', 'graph S2');
    expect(second.loads).toEqual(['load']);
    expect(storedEntry().pictures.map(([key]: [string]) => key)).toEqual(['mermaid\ngraph S1', 'mermaid\ngraph S2']);
  });

  it('draws anew what another build drew, what failed and what storage cannot read', async () => {
    const cases: { name: string; spoil: () => void }[] = [
      { name: 'another build', spoil: () => localStorage.setItem(STORED_DIAGRAMS_KEY, JSON.stringify({ ...storedEntry(), build: 'older' })) },
      { name: 'unreadable', spoil: () => localStorage.setItem(STORED_DIAGRAMS_KEY, '{"build":') },
      {
        name: 'a picture without a size',
        spoil: () => {
          const entry = storedEntry();
          entry.pictures = entry.pictures.map(([key, image]: [string, object]) => [key, { ...image, width: 'wide', height: -1 }]);
          localStorage.setItem(STORED_DIAGRAMS_KEY, JSON.stringify(entry));
        },
      },
      { name: 'a failure', spoil: () => localStorage.clear() },
    ];
    for (const { name, spoil } of cases) {
      const first = await nextSession();
      render.mockResolvedValueOnce({ svg: SVG() });
      await first.renderDiagram('mermaid', 'graph F1');
      spoil();
      if (name === 'a failure') {
        render.mockRejectedValueOnce(new Error('Parse error'));
        await expect(first.renderDiagram('mermaid', 'graph F2')).rejects.toThrow('Parse error');
      }
      const second = await nextSession();
      render.mockResolvedValueOnce({ svg: SVG() });
      await second.renderDiagram('mermaid', name === 'a failure' ? 'graph F2' : 'graph F1');
      expect(second.loads, name).toEqual(['load']);
      localStorage.clear();
    }
  });

  it('keeps pictures up to a budget, the least recently used going first', async () => {
    const first = await nextSession();
    render.mockResolvedValueOnce({ svg: SVG() });
    await first.renderDiagram('mermaid', 'graph B1');
    // Two large pictures drawn earlier, the first of them used since.
    const entry = storedEntry();
    const large = (fill: string) => ({ svg: `<svg>${fill.repeat(900 * 1024)}</svg>`, width: 1, height: 1 });
    entry.pictures = [['mermaid\ngraph old', large('a')], ['mermaid\ngraph used', large('b')], ...entry.pictures];
    localStorage.setItem(STORED_DIAGRAMS_KEY, JSON.stringify(entry));
    const second = await nextSession();
    await second.renderDiagram('mermaid', 'graph used');
    render.mockResolvedValueOnce({ svg: SVG(`<rect width="${'9'.repeat(400 * 1024)}" height="1"/>`) });
    await second.renderDiagram('mermaid', 'graph B2');
    expect(storedEntry().pictures.map(([key]: [string]) => key)).toEqual(['mermaid\ngraph B1', 'mermaid\ngraph used', 'mermaid\ngraph B2']);
  });
});
