import { describe, expect, it } from 'vitest';
import { isDefinitionsOnly, numberingFormatOf, readDefinitions } from './tex';

describe('\\let in a definitions block', () => {
  it.each([
    ['\\let\\a\\b', true],
    ['\\let\\a=\\b', true],
    ['\\let \\a = \\b % an alias', true],
    ['\\let\\amp=&', true],
    ['\\newcommand{\\R}{\\mathbb{R}}\n\\let\\reals\\R', true],
    ['\\let\\a', false],
    ['\\let{\\a}\\b', false],
    ['\\let\\a\\b x', false],
  ])('%j is definitions only: %s', (tex, expected) => {
    expect(isDefinitionsOnly(tex)).toBe(expected);
  });
});

describe('the definitions of a block', () => {
  it('are read apart, each with its command, its name and the rest', () => {
    expect(readDefinitions('% vectors\n\\newcommand*{\\v}[1]{\\mathbf{#1}}\n\\let\\eps=\\varepsilon \\def\\x#1{#1}')).toEqual([
      { text: '\\newcommand*{\\v}[1]{\\mathbf{#1}}', command: 'newcommand', name: '\\v', rest: '[1]{\\mathbf{#1}}' },
      { text: '\\let\\eps=\\varepsilon', command: 'let', name: '\\eps', rest: '=\\varepsilon' },
      { text: '\\def\\x#1{#1}', command: 'def', name: '\\x', rest: '#1{#1}' },
    ]);
    expect(readDefinitions('x = 1')).toBeNull();
  });

  it.each([
    ['\\renewcommand{\\theequation}{A.\\arabic{equation}}', 'equation'],
    ['\\renewcommand\\thesection{\\Alph{section}}', 'section'],
    ['\\def\\thetheorem{\\thesection.\\arabic{theorem}}', 'theorem'],
    ['\\renewcommand{\\thestep}{\\roman{step}}', 'step'],
    ['\\renewcommand{\\theclaim}{C}', null],
    ['\\renewcommand{\\theta}{\\vartheta}', null],
    ['\\newcommand{\\therefore}{\\because}', null],
    ['\\newcommand{\\equation}{\\arabic{x}}', null],
  ])('%j sets the numbering of %s', (tex, counter) => {
    expect(numberingFormatOf(readDefinitions(tex)![0])).toBe(counter);
  });

  it('knows the counters it is given', () => {
    expect(numberingFormatOf(readDefinitions('\\renewcommand{\\theclaim}{C}')![0], ['claim'])).toBe('claim');
  });
});
