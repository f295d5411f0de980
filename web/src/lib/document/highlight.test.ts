import { describe, expect, it } from 'vitest';
import { codeHighlightRules, codePaletteCss, fenceLanguage, highlightCode, scopeStyle } from './highlight';

describe('fenceLanguage', () => {
  it.each([
    ['Python', 'python'],
    ['  ts  linenos=1', 'ts'],
    ['MERMAID graph', 'mermaid'],
    ['', ''],
    [null, ''],
    [undefined, ''],
  ])('reads %j as %j', (info, language) => {
    expect(fenceLanguage(info)).toBe(language);
  });
});

describe('highlightCode', () => {
  it('highlights a known language and its aliases', () => {
    expect(highlightCode('def f(): pass', 'python')).toContain('<span class="hljs-keyword">def</span>');
    expect(highlightCode('x = 1', 'py')).not.toBeNull();
  });

  it.each(['dart', 'dockerfile', 'fortran', 'haskell', 'julia', 'latex', 'matlab', 'powershell', 'scala'])(
    'knows the added language %s',
    (language) => {
      expect(highlightCode('x', language)).not.toBeNull();
    },
  );

  it('answers null for an empty or unknown language', () => {
    expect(highlightCode('x', '')).toBeNull();
    expect(highlightCode('x', 'no-such-language')).toBeNull();
  });

  it('ignores illegal input instead of throwing', () => {
    expect(() => highlightCode('}}}{{{ <<<', 'json')).not.toThrow();
  });
});

describe('code styles', () => {
  it('looks a scope up by ever shorter prefixes', () => {
    expect(scopeStyle('title.class.inherited')).toEqual({ colour: 'title' });
    expect(scopeStyle('comment')).toEqual({ colour: 'comment', italic: true });
    expect(scopeStyle('unknown')).toBeNull();
  });

  it('draws highlighted code inside its container with the colours of custom properties', () => {
    const lines = codeHighlightRules('.doc').split('\n');
    expect(lines[0]).toBe('.doc pre code.hljs { color: var(--code-text); }');
    expect(lines).toContain('.doc pre code.hljs .hljs-title.class_ { color: var(--code-title); }');
    expect(lines).toContain('.doc pre code.hljs .hljs-section { color: var(--code-section); font-weight: 600; }');
    expect(lines).toContain('.doc pre code.hljs .hljs-strong { font-weight: 600; }');
  });

  it('gives the page the dark colours on its root and the light ones under body.light', () => {
    const [dark, light] = codePaletteCss.split('\n');
    expect(dark).toMatch(/^:root \{ --code-text: #C9D1D9; --code-keyword: #FF7B72; /);
    expect(light).toMatch(/^body\.light \{ --code-text: #24292E; --code-keyword: #D73A49; /);
    // Every colour a rule draws with is set in both themes.
    const used = [...codeHighlightRules('.doc').matchAll(/var\((--code-[a-z]+)\)/g)].map((match) => match[1]);
    for (const property of new Set(used)) {
      expect(dark).toContain(`${property}: #`);
      expect(light).toContain(`${property}: #`);
    }
  });
});
