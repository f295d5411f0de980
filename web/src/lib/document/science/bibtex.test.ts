import { describe, expect, it } from 'vitest';
import { cleanField, formatBibEntry, parseBibtex } from './bibtex';
import { bibtexProblems as p } from './messages';

const format = (source: string) => parseBibtex(source).entries.map(formatBibEntry);

describe('reading BibTeX', () => {
  it('reads entries, string macros, concatenation and both delimiters', () => {
    const { entries, problems } = parseBibtex(`
      @comment{ignore {this} @article{no, title={x}} }
      @preamble{"\\newcommand{\\noop}[1]{}"}
      @string{ jr = "Journal of " }
      @Article{tide84,
        Author = "Author, Ann B. and Writer, Carl",
        title = {The {Tide}book},
        journal = jr # {Tides},
        year = 1984, month = jan,
        title = {Replaced},
      }
      @book(moon, title = "A {"}quoted{"} \\"title", note = {a \\} brace})
    `);
    expect(problems).toEqual([]);
    expect(entries).toEqual([
      {
        type: 'article',
        key: 'tide84',
        fields: { author: 'Author, Ann B. and Writer, Carl', title: 'Replaced', journal: 'Journal of Tides', year: '1984', month: 'January' },
      },
      { type: 'book', key: 'moon', fields: { title: 'A {"}quoted{"} \\"title', note: 'a \\} brace' } },
    ]);
  });

  it.each([
    ['@article{k, title={A}', 'entry', '@article{k, title={A}', p.neverClosed('k')],
    ['@article{k, title={A}\n', 'entry', '@article{k, title={A}', p.neverClosed('k')],
    ['@article{k, title={A, year=1', 'entry', '@article{k, title={A, year=1', p.unterminatedValue],
    ['@article{k, title="A', 'entry', '@article{k, title="A', p.unterminatedValue],
    ['@article{k, title=, year=1}', 'entry', '@article{k, title=, year=1}', p.missingValue],
    ['@article{, title={A}}', 'entry', '@article{, title={A}}', p.entryWithoutKey],
    ['@article{k, 9title={A}}', 'entry', '@article{k, 9title={A}}', p.malformedField('k')],
    ['@article{k, title {A}}', 'entry', '@article{k, title {A}}', p.malformedField('k')],
    ['@string{ = {x}}', 'string', '@string{ = {x}}', p.stringWithoutName],
    ['@string{name {x}}', 'string', '@string{name {x}}', p.stringWithoutEquals],
    ['@misc{averyveryveryverylongkeyname, title={A very long title that goes on}', 'entry', '@misc{averyveryveryverylongkeyname, titl', p.neverClosed('averyveryveryverylongkeyname')],
  ])('reports %j', (source, _kind, start, reason) => {
    expect(parseBibtex(source).problems).toEqual([p.entry(start, reason)]);
  });

  it('goes on with the next line that begins with "@" after a broken entry', () => {
    const { entries, problems } = parseBibtex('@article{a, title={A}\n  year = 1\n@book{b, title={B}}\n@misc{c}');
    expect(entries.map((e) => e.key)).toEqual(['b', 'c']);
    expect(problems).toHaveLength(1);
  });
});

describe('cleaning fields', () => {
  it.each([
    ['M{\\"u}ller', 'Müller'],
    ["\\'e \\'{e} {\\'e} {\\'{e}} \\'{\\i}", 'é é é é í'],
    ['\\c{c} \\c c \\v{s} \\u{a} \\H{o} \\r{a} \\k{a} \\=a \\.z \\^o \\~n \\`a', 'ç ç š ă ő å ą ā ż ô ñ à'],
    ['\\ss{} \\o{} \\O{} \\ae{} \\AE{} \\aa{} \\AA{} \\l{} \\L{} \\oe{} \\OE{} \\i', 'ß ø Ø æ Æ å Å ł Ł œ Œ ı'],
    ['Erd\\H{o}s and \\o sted, Gau\\ss', 'Erdős and østed, Gauß'],
    ['\\TeX{} and \\LaTeX', 'TeX and LaTeX'],
    ['A \\& B \\% \\$ \\# \\_', 'A & B % $ # _'],
    ['1---2 and 3--4', '1—2 and 3–4'],
    ['a~b', 'a\u00A0b'],
    ['  {The}   {{Tide}}\n book ', 'The Tide book'],
    ['$\\frac{a}{b}$ and {x} \\\'e $\\_$', '$\\frac{a}{b}$ and x é $\\_$'],
    ['$ lone dollar', '$ lone dollar'],
  ])('%j reads %j', (value, text) => {
    expect(cleanField(value)).toBe(text);
  });
});

describe('formatting entries', () => {
  it.each([
    [
      '@article{t, author = "Author, Ann B. and Writer, Carl", title = {The {Tide}book}, year = 1984}',
      'Ann B. Author and Carl Writer. The Tidebook. 1984.',
    ],
    ['@misc{m, author={A and B and C}, year=2000, month=jan}', 'A, B, and C. January 2000.'],
    ['@misc{m, author={A and others}, month={jan}}', 'A et al. jan.'],
    ['@misc{m, author={M{\\"u}ller, J.}}', 'J. Müller.'],
    ['@misc{m, author={King, Jr., Martin}}', 'Martin King, Jr.'],
    ['@book{b, editor={Ed, Ann and Or, Bob}, title={Collected_Works}, publisher={P*ress}}', 'Ann Ed and Bob Or, editors. *Collected\\_Works*. P\\*ress.'],
    [
      '@article{a, title={On $x_1$ [sic]}, journal={J. Math.}, volume=12, number=3, pages={1--10}, year=2001}',
      'On $x_1$ \\[sic\\]. *J. Math.* 12(3), pp. 1–10, 2001.',
    ],
    ['@inproceedings{p, title={T}, booktitle={Proc}, volume=2}', 'T. *Proc* 2.'],
    ['@techreport{r, title={T}, volume=4, institution={Inst}}', 'T. vol. 4, Inst.'],
    ['@phdthesis{p, author={A}, title={T}, school={S}, year=1999}', 'A. *T*. PhD thesis, S, 1999.'],
    ['@mastersthesis{p, title={T}}', "*T*. Master's thesis."],
    ['@article{d, title={T.}, doi={https://dx.doi.org/10.1000/x(y)}}', 'T.'],
    ['@article{d, title={T}, doi={ http://doi.org/10.1000/xyz }}', 'T. [doi:10.1000/xyz](https://doi.org/10.1000/xyz)'],
    ['@misc{u, url={https://example.org/a}}', ' [https://example.org/a](https://example.org/a)'],
    ['@misc{u, url={ftp://example.org/a}}', 'u'],
    ['@misc{empty}', 'empty'],
  ])('%j', (source, text) => {
    expect(format(source)).toEqual([text]);
  });
});
