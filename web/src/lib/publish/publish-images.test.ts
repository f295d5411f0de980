import { beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';

const core = vi.hoisted(() => ({
  uploadSvgImage: vi.fn<(platform: string, svg: string, scale: number) => Promise<string>>(),
}));
vi.mock('../shell/commands', () => core);
// The typesetter and the diagram renderer need the web view; these stand-ins answer pictures of
// the shape they answer, and fail the way they fail.
const renderers = vi.hoisted(() => ({
  renderTexSvg: vi.fn(async (tex: string) => {
    if (tex.includes('\\broken')) throw new Error('Undefined control sequence \\broken');
    return `<svg xmlns="http://www.w3.org/2000/svg" width="2ex" height="1ex" viewBox="0 -750 ${tex.length * 500} 1000"><path d="M0 0"/></svg>`;
  }),
  renderDiagram: vi.fn(async (_language: string, source: string) => {
    if (source.includes('broken')) throw new Error('Parse error on line 1');
    return { svg: '<svg xmlns="http://www.w3.org/2000/svg" width="1360" height="200"/>', width: 1360, height: 200 };
  }),
}));
vi.mock('../editor/math/mathjax', () => ({ renderTexSvg: renderers.renderTexSvg }));
vi.mock('../editor/diagrams', () => ({ renderDiagram: renderers.renderDiagram }));
// Table pictures measure their text on a canvas, which jsdom lacks (so they fail as they do
// without one); while `drawn` is set, the stand-in draws just the style it was asked for.
const tables = vi.hoisted(() => ({ drawn: false }));
vi.mock('../export/block-images', async (importOriginal) => {
  const original = await importOriginal<typeof import('../export/block-images')>();
  return {
    ...original,
    renderTableImage: (table: Parameters<typeof original.renderTableImage>[0], style: 'dark' | 'light') =>
      tables.drawn ? { svg: `<svg data-style="${style}"/>`, width: 300, height: 40 } : original.renderTableImage(table, style),
  };
});

import { equationKey } from '../document/math/numbering';
import { blockImageKey, type BlockImageOptions, type PublishBlock } from './post-html';
import {
  blockFailureMessage,
  clearBlockImageCache,
  equationFailureMessage,
  prepareBlockImages,
  prepareEquationImages,
} from './publish-images';

let uploads = 0;
beforeEach(() => {
  clearBlockImageCache();
  uploads = 0;
  core.uploadSvgImage.mockReset();
  core.uploadSvgImage.mockImplementation(async (platform) => `https://${platform}.example/${++uploads}.png`);
});

const options: BlockImageOptions = { code: 'dark', tables: 'light', diagrams: true, map: new Map() };

describe('equation pictures', () => {
  it('uploads each distinct equation once per platform and reuses it on the next publish', async () => {
    const text = 'Both $x$ and $x$ and $$x$$ here.';
    const first = await prepareEquationImages(text, 'medium');
    expect(first.failures).toEqual([]);
    expect([...first.map.keys()]).toEqual([equationKey({ tex: 'x', display: false }), equationKey({ tex: 'x', display: true })]);
    expect(core.uploadSvgImage).toHaveBeenCalledTimes(2);
    expect(core.uploadSvgImage.mock.calls[0][2]).toBe(2);
    // Sized at 21 px per em: a one-character formula 500/1000 em wide.
    expect(first.map.get(equationKey({ tex: 'x', display: false }))).toEqual({ url: 'https://medium.example/1.png', width: 10.5, height: 21 });

    const again = await prepareEquationImages(text, 'medium');
    expect(again.map).toEqual(first.map);
    expect(core.uploadSvgImage).toHaveBeenCalledTimes(2);
    await prepareEquationImages(text, 'ghost');
    expect(core.uploadSvgImage).toHaveBeenCalledTimes(4);

    clearBlockImageCache();
    await prepareEquationImages(text, 'medium');
    expect(core.uploadSvgImage).toHaveBeenCalledTimes(6);
  });

  it('lays a numbered equation out 680 wide and reports a broken one while the others upload', async () => {
    const text = '$$a = b \\label{e}$$\n\n$\\broken$ and $c$';
    const prepared = await prepareEquationImages(text, 'wordpress');
    expect(prepared.map.size).toBe(2);
    const numbered = [...prepared.map.values()][0];
    expect(numbered.width).toBe(680);
    expect(core.uploadSvgImage.mock.calls[0][1]).toMatch(/^<svg [^>]*width="680px"/);
    expect(equationFailureMessage(prepared.failures)).toBe(
      '1 equation could not be prepared for publishing:\n  • Undefined control sequence \\broken',
    );
    // Nothing was kept for it: the next publish tries it again.
    await prepareEquationImages(text, 'wordpress');
    expect(renderers.renderTexSvg.mock.calls.filter(([tex]) => tex === '\\broken')).toHaveLength(2);
  });
});

describe('block pictures', () => {
  it('draws code and diagrams in the chosen styles, scaling wide diagrams to 680', async () => {
    const blocks: PublishBlock[] = [
      { language: 'sql', code: 'select 1;' },
      { language: 'mermaid', code: 'graph TD; A-->B' },
      { language: 'sql', code: '  ' },
    ];
    const prepared = await prepareBlockImages(blocks, options, 'ghost');
    expect(prepared.failures).toEqual([]);
    expect([...prepared.map.keys()]).toEqual(blocks.slice(0, 2).map((block) => blockImageKey(block, options)));
    const [code, diagram] = [...prepared.map.values()];
    expect(code.width).toBe(680);
    expect(diagram).toEqual({ url: 'https://ghost.example/2.png', width: 680, height: 100 });
    expect(core.uploadSvgImage.mock.calls[0][1]).toContain('#0D1117');
  });

  it('draws a table in the chosen style', async () => {
    const table = { header: ['a', 'b'], rows: [['1', '2']], align: ['left' as const, 'right' as const] };
    const block: PublishBlock = { language: 'table', code: 'a  b\n-  -\n1  2', table };
    tables.drawn = true;
    onTestFinished(() => {
      tables.drawn = false;
    });
    for (const style of ['dark', 'light'] as const) {
      core.uploadSvgImage.mockClear();
      const prepared = await prepareBlockImages([block], { ...options, tables: style }, 'wordpress');
      expect(prepared.failures).toEqual([]);
      expect(core.uploadSvgImage.mock.calls[0][1]).toBe(`<svg data-style="${style}"/>`);
    }
  });

  it('names each failed block by its kind', async () => {
    core.uploadSvgImage.mockImplementation(async (_platform, svg) => {
      if (svg.includes('select')) throw 'image host error: the image host accepted the upload but https://h/t.png serves HTTP 500';
      return 'https://ok.example/x.png';
    });
    const prepared = await prepareBlockImages(
      [
        { language: 'table', code: 'a\n-\n1', table: { header: ['a'], rows: [['1']], align: ['left'] } },
        { language: 'sql', code: 'select 1;' },
        { language: 'mermaid', code: 'broken' },
        { language: '', code: 'plain' },
      ],
      { ...options, code: 'light' },
      'medium',
    );
    expect(blockFailureMessage(prepared.failures)).toBe(
      [
        '3 blocks could not be prepared for publishing:',
        // Tables are measured with the web view's canvas, which this test has not.
        "  • table: No canvas to measure the table's text with.",
        '  • sql block: image host error: the image host accepted the upload but https://h/t.png serves HTTP 500',
        '  • mermaid diagram: Parse error on line 1',
      ].join('\n'),
    );
    expect(blockFailureMessage([{ item: { language: 'sql', code: 'x' }, message: 'm' }, { item: { language: '', code: 'y' }, message: 'n' }])).toBe(
      '2 blocks could not be prepared for publishing:\n  • sql block: m\n  • code block: n',
    );
  });
});
