// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { GrammarStatus } from '../shell/records';
import { PublishGroups } from '../shell/publish-groups.svelte';
import { GrammarChecker } from './checker.svelte';
import { GrammarModel } from './model.svelte';
import ModelGroup from './ModelGroup.svelte';
import { grammarStatus as status } from './testing/status';
import { grammarTexts } from './texts';

beforeEach(() => localStorage.clear());
afterEach(cleanup);

/** The grammar group as the publish panel shows it, collapsed, over a core that answers `held`. */
function renderGroup(held: GrammarStatus) {
  const removed = status({ ...held, modelFilesPresent: false, updateAvailable: false });
  const core = {
    status: vi.fn(async () => held),
    download: vi.fn(async () => held),
    remove: vi.fn(async () => removed),
    listenGrammarDownloadProgress: vi.fn(async () => () => {}),
  };
  const model = new GrammarModel(core);
  model.grammarModelStatus = held;
  const groups = new PublishGroups();
  const checker = new GrammarChecker(
    model,
    { text: () => 'She go home.', mode: () => 'markdown', apply: () => {}, reveal: () => {} },
    async (inputs) => inputs,
    () => {
      if (!groups.isOpen('grammar')) groups.toggle('grammar');
    },
  );
  const view = render(ModelGroup, { model, checker, groups });
  const head = () => screen.getByRole('button', { name: /Grammar · on-device/ });
  const body = () => view.container.querySelector('#publish-group-grammar') as HTMLElement;
  return { ...view, model, checker, core, head, body };
}

const count = (text: string, part: string) => text.split(part).length - 1;

describe('the grammar group of a build without a model source', () => {
  it('opens on Ctrl+Shift+G and says why there is no check, once', async () => {
    const { checker, head, body } = renderGroup(status({ modelSourceConfigured: false }));
    expect(head().getAttribute('aria-expanded')).toBe('false');
    await checker.runGrammarCheck();
    await vi.waitFor(() => expect(head().getAttribute('aria-expanded')).toBe('true'));
    expect(body().hidden).toBe(false);
    expect(count(body().textContent ?? '', grammarTexts.noSourceView)).toBe(1);
    expect(body().querySelector('.grammar-download')).toBeNull();
  });

  it.each([
    ['a model placed by hand', status({ modelSourceConfigured: false, modelFilesPresent: true, missingBytes: 0 })],
    ['an older model', status({ modelSourceConfigured: false, modelFilesPresent: true, updateAvailable: true })],
  ])('offers to remove %s, and removes it', async (_what, held) => {
    const { core, head, body } = renderGroup(held);
    await fireEvent.click(head());
    expect(head().textContent).toContain(grammarTexts.notInstalled);
    const remove = screen.getByRole('button', { name: grammarTexts.remove });
    await fireEvent.click(remove);
    await vi.waitFor(() => expect(body().textContent).toContain(grammarTexts.removed));
    expect(core.remove).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('button', { name: grammarTexts.remove })).toBeNull();
  });

  it('offers no removal when the model folder holds nothing', async () => {
    const { head } = renderGroup(status({ modelSourceConfigured: false }));
    await fireEvent.click(head());
    expect(screen.queryByRole('button', { name: grammarTexts.remove })).toBeNull();
  });
});
