// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from 'vitest';
import { PublishGroups, readOpenPublishGroups } from './publish-groups.svelte';

describe('the open publish groups', () => {
  beforeEach(() => localStorage.clear());

  it.each([
    [null, ['post']],
    ['not json', ['post']],
    ['{"post":true}', ['post']],
    ['["grammar","nonsense","platform"]', ['platform', 'grammar']],
    ['[]', []],
  ])('reads %s as %o', (stored, open) => {
    if (stored !== null) localStorage.setItem('sorvane:publishGroups', stored);
    expect(readOpenPublishGroups()).toEqual(open);
  });

  it('remembers a toggled group', () => {
    const groups = new PublishGroups();
    groups.toggle('grammar');
    expect(groups.isOpen('grammar')).toBe(true);
    expect(JSON.parse(localStorage.getItem('sorvane:publishGroups')!)).toEqual(['post', 'grammar']);
    groups.toggle('post');
    expect(new PublishGroups().open).toEqual(['grammar']);
  });
});
