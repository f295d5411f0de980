import { describe, expect, it } from 'vitest';
import { callHook, hasHook, provideHook } from './hooks';

describe('page hooks', () => {
  it('does nothing for a hook nobody provided', () => {
    expect(hasHook('refreshGitStatus')).toBe(false);
    expect(callHook('refreshGitStatus')).toBeUndefined();
  });

  it('calls the provided hook with its arguments and answers its result', () => {
    const seen: unknown[] = [];
    const remove = provideHook('disposeImageRegistry', (id) => void seen.push(id));
    callHook('disposeImageRegistry', 'doc-1');
    expect(seen).toEqual(['doc-1']);
    remove();
    expect(hasHook('disposeImageRegistry')).toBe(false);
  });

  it('keeps a newer provider when an older one is removed', () => {
    const removeOld = provideHook('clearGitForFolder', () => {});
    let called = false;
    provideHook('clearGitForFolder', () => {
      called = true;
    });
    removeOld();
    callHook('clearGitForFolder');
    expect(called).toBe(true);
  });
});
