import { describe, expect, it } from 'vitest';
import { openElementsAfter } from './html-balance';

describe('openElementsAfter', () => {
  it.each<[string, string, string[] | null]>([
    ['closed blocks', '<p>a <em>b</em></p>\n<ul><li>x</li></ul>', []],
    ['void elements', '<p>a<br>b<img src="x.png" alt="a > b"><hr></p>', []],
    ['a quoted ">" in an attribute', '<span title="a>b" data-x=\'c>d\'>x</span>', []],
    ['an unquoted attribute', '<a href=x>y</a>', []],
    ['an element left open', '<details><summary>S</summary>', ['details']],
    ['an unclosed inline element', '<p>a <b>bold</p>', null],
    ['an end tag out of order', '<b><i>x</b></i>', null],
    ['a stray end tag', '</div>', null],
    ['a self-closed non-void element', '<div/>', ['div']],
    ['comments', '<!-- <div> --><p>x</p><!--><!--->', []],
    ['a comment closed by "--!>"', '<!-- a --!><div>', ['div']],
    ['an unclosed comment', '<!-- open', null],
    ['raw text holding tags', '<script>if (a < b) "<div>"</script><style>p>a{}</style>', []],
    ['raw text with a capitalised end tag', '<textarea><p></TEXTAREA >', []],
    ['unclosed raw text', '<script>x', null],
    ['declarations and instructions', '<!DOCTYPE html><?x y?><![CDATA[z]]></ >', []],
    ['an unfinished tag', '<div class="x', null],
    ['SVG', '<svg><circle/></svg>', null],
    ['text with "<" that is no tag', 'a < b and 1<2', []],
  ])('reads %s', (_what, html, open) => {
    expect(openElementsAfter(html)).toEqual(open);
  });

  it('continues from the elements open before', () => {
    expect(openElementsAfter('<p>x</p></details>', ['details'])).toEqual([]);
    expect(openElementsAfter('</div>', ['details'])).toBeNull();
  });
});
