// The LaTeX importer on a 120 KiB article, as a LaTeX-mode document converts on every keystroke
// (target: a median under 30 ms, here in Node and in the web view: run.mjs latex).
import { bench, describe } from 'vitest';
import { latexToMarkdown } from '../../web/src/lib/latex/importer';
import { latexArticle } from '../../web/src/lib/latex/testing/article';

const article = latexArticle(120 * 1024);

describe(`LaTeX importer on a ${(article.length / 1024).toFixed(0)} KiB article`, () => {
  bench('latexToMarkdown', () => {
    latexToMarkdown(article);
  });
  bench('latexToMarkdown of the CRLF text', () => {
    latexToMarkdown(article.replace(/\n/g, '\r\n'));
  });
});
