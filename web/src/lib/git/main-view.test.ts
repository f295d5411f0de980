// @vitest-environment jsdom
import { cleanup, render, screen } from '@testing-library/svelte';
import { afterEach, describe, expect, it } from 'vitest';
import GitMainView from './GitMainView.svelte';
import type { GitLayer } from './git-layer.svelte';
import type { GitViews } from './views.svelte';

afterEach(cleanup);

describe('the git view over the editor', () => {
  it('is a main-view section labelled by the path of the file it shows', () => {
    const views = {
      mainView: {
        kind: 'version',
        path: 'drafts/essay.md',
        commit: { id: 'a'.repeat(40), short: 'aaaaaaa', summary: 'First', message: 'First', author: 'Ada', time: 1_780_000_000 },
        text: 'Hello',
      },
    } as unknown as GitViews;
    render(GitMainView, { git: {} as GitLayer, views, render: (_path: string, text: string) => (host: HTMLElement) => void (host.textContent = text) });
    const section = screen.getByRole('region', { name: 'drafts/essay.md' });
    expect([section.tagName, section.classList.contains('main-view')]).toEqual(['SECTION', true]);
  });
});
