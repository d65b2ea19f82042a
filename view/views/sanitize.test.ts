// @vitest-environment jsdom
import { expect, test } from 'vitest';
import { sanitizeDescription } from './sanitize';

test.each([
  ['<b>b</b> <strong>s</strong> <i>i</i> <em>e</em><br><span>s</span>', '<b>b</b> <strong>s</strong> <i>i</i> <em>e</em><br><span>s</span>'],
  ['Hi<script>alert(1)</script> there', 'Hi there'],
  ['<img src=x onerror="alert(1)">Look', 'Look'],
  ['<b onclick="alert(1)" onmouseover="x()">Bold</b>', '<b>Bold</b>'],
  ['<span style="position:fixed" class="banner err" data-drag-region="deep">s</span>', '<span>s</span>'],
  ['<a href="javascript:alert(1)">run</a>', '<a>run</a>'],
  ['<a href=" JaVaScRiPt:alert(1)">run</a>', '<a>run</a>'],
  ['<a href="data:text/html,<script>alert(1)</script>">data</a>', '<a>data</a>'],
  ['<a href="/settings">relative</a>', '<a>relative</a>'],
  ['<iframe src="https://starvane.example"></iframe><svg onload="x()"><circle/></svg>ok', 'ok'],
  ['<div><p>Block</p></div><style>*{display:none}</style>', 'Block'],
])('%s', (markup, safe) => {
  expect(sanitizeDescription(markup)).toBe(safe);
});

test('web and mail links leave for the default browser', () => {
  const safe = sanitizeDescription(
    '<a href="https://starvane.example/news/1" target="_self" title="News">news</a> ' +
      '<a href="mailto:ops@starvane.example">mail</a>',
  );
  const holder = document.createElement('div');
  holder.innerHTML = safe;
  const links = [...holder.querySelectorAll('a')];
  expect(links.map((a) => [a.getAttribute('href'), a.target, a.rel, a.title])).toEqual([
    ['https://starvane.example/news/1', '_blank', 'noopener noreferrer', 'News'],
    ['mailto:ops@starvane.example', '_blank', 'noopener noreferrer', ''],
  ]);
});
