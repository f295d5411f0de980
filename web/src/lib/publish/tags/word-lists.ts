// The fixed word lists of keyword extraction: words that carry no topic of their own, words too
// vague to become a tag, and plural-looking words that must keep their final "s".

/** Words that cut phrases and never start or end a candidate phrase. */
export const STOP_WORDS: ReadonlySet<string> = new Set([
  'the', 'a', 'an', 'and', 'or', 'but', 'if', 'then', 'else', 'when', 'while', 'for', 'to', 'of',
  'in', 'on', 'at', 'by', 'with', 'from', 'as', 'is', 'are', 'was', 'were', 'be', 'been', 'being',
  'am', 'this', 'that', 'these', 'those', 'it', 'its', 'they', 'them', 'their', 'we', 'our',
  'ours', 'you', 'your', 'yours', 'i', 'he', 'she', 'his', 'her', 'him', 'my', 'me', 'us', 'not',
  'no', 'nor', 'do', 'does', 'did', 'done', 'have', 'has', 'had', 'having', 'will', 'would',
  'shall', 'should', 'can', 'could', 'may', 'might', 'must', 'about', 'into', 'over', 'under',
  'after', 'before', 'out', 'up', 'down', 'off', 'than', 'so', 'such', 'just', 'like', 'very',
  'more', 'most', 'some', 'any', 'all', 'each', 'every', 'other', 'another', 'which', 'who',
  'whom', 'whose', 'what', 'where', 'how', 'why', 'there', 'here', 'also', 'because', 'until',
  'again', 'further', 'once', 'too', 'only', 'own', 'same', 'few', 'many', 'much', 'one', 'two',
  'three', 'first', 'second', 'next', 'last', 'new', 'old', 'get', 'got', 'make', 'made', 'use',
  'used', 'using', 'want', 'need', 'know', 'think', 'see', 'look', 'go', 'going', 'come', 'take',
  'let', 'put', 'say', 'said', 'thing', 'things', 'way', 'ways', 'lot', 'really', 'actually',
  'basically', 'simply', 'now', 'today', 'still', 'yet', 'even', 'ever', 'never', 'always',
  'often', 'sometimes', 'well', 'good', 'great', 'best', 'better', 'bad', 'big', 'small', 'long',
  'short', 'right', 'wrong', 'sure', 'maybe', 'perhaps', 'example', 'examples', 'instead',
  'however', 'therefore', 'thus', 'hence', 'etc', 'via', 'per', 'above', 'below', 'between',
  'both', 'either', 'neither', 'around', 'through', 'during', 'against', 'without', 'within',
  'along', 'across', 'toward', 'towards', "you'll", "you're", "don't", "doesn't", "isn't",
  "aren't", "won't", "can't", "it's", "that's", "here's", "there's", "let's", "i'm", "we're",
  "they're", "i've", "we've", "you've",
]);

/** Words that keep a phrase naming no topic from becoming a new tag. */
export const GENERIC_WORDS: ReadonlySet<string> = new Set([
  'service', 'services', 'routine', 'routines', 'motivation', 'project', 'projects', 'guide',
  'guides', 'tutorial', 'story', 'stories', 'article', 'articles', 'post', 'posts', 'reason',
  'reasons', 'result', 'results', 'problem', 'problems', 'solution', 'solutions', 'approach',
  'approaches', 'method', 'methods', 'system', 'systems', 'tool', 'tools', 'team', 'teams',
  'user', 'users', 'people', 'person', 'time', 'times', 'day', 'days', 'week', 'weeks', 'month',
  'months', 'year', 'years', 'world', 'part', 'parts', 'step', 'steps', 'case', 'cases', 'point',
  'points', 'level', 'levels', 'value', 'values', 'number', 'numbers', 'list', 'lists', 'group',
  'groups', 'place', 'area', 'areas', 'side', 'end', 'start', 'beginning', 'change', 'changes',
  'help', 'need', 'needs', 'question', 'questions', 'answer', 'answers', 'view', 'mind', 'idea',
  'ideas', 'thought', 'thoughts', 'feature', 'features', 'option', 'options', 'version',
  'versions', 'update', 'updates', 'issue', 'issues', 'error', 'errors', 'file', 'files', 'line',
  'lines', 'page', 'pages', 'item', 'items', 'name', 'names', 'type', 'types', 'kind', 'form',
  'size', 'rate', 'speed', 'power', 'order', 'state', 'states', 'thing', 'things', 'way', 'ways',
  'lesson', 'lessons', 'mistake', 'mistakes', 'tip', 'tips', 'trick', 'tricks', 'hack', 'hacks',
  'overview', 'introduction', 'basics', 'fundamentals', 'handbook', 'checklist', 'summary',
  'conclusion', 'building', 'shipping', 'creating', 'making', 'getting', 'understanding',
  'exploring', 'introducing', 'choosing', 'picking', 'running', 'working', 'moving', 'growing',
  'thinking', 'looking', 'adding', 'removing', 'setting', 'modern', 'simple', 'real', 'full',
  'complete', 'final', 'actual', 'current', 'recent', 'important', 'different', 'similar',
  'possible', 'available', 'common', 'popular', 'powerful', 'easy', 'hard', 'fast', 'slow',
  'large', 'huge', 'tiny', 'little', 'whole', 'entire', 'single', 'multiple', 'several',
  'various', 'certain', 'specific', 'general', 'production', 'development', 'stuff', 'bit',
  'bits', 'piece', 'pieces', 'word', 'words', 'sentence', 'paragraph', 'write', 'read', 'build',
  'ship', 'learn', 'teach', 'feel', 'love', 'hate', 'hope', 'keep', 'hold', 'leave', 'bring',
  'send', 'show', 'tell', 'ask', 'try', 'turn', 'call', 'play', 'live', 'sit', 'stand', 'walk',
  'run', 'beat', 'fail', 'win', 'lose', 'choose', 'decide', 'stop', 'begin', 'open', 'close',
  'save', 'load', 'wait', 'morning', 'evening', 'night', 'afternoon', 'weekend', 'tomorrow',
  'yesterday', 'work', 'works', 'job',
]);

/** Words whose final "s" is part of the word. */
export const UNSINGULARISED_WORDS: ReadonlySet<string> = new Set([
  'pandas', 'kubernetes', 'redis', 'devops', 'aws', 'ios', 'jenkins', 'series', 'analytics',
  'statistics', 'physics', 'mathematics', 'news', 'docs', 'https', 'less', 'its', 'this', 'was',
  'has', 'yes', 'gas', 'bus',
]);
