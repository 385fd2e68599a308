// The four pages' colours, in the order of the colour names.
//               page       ink        muted      tertiary   line       accent     on-accent  surface    selection  mark       keyword    string     number     comment    function   type       property   meta       red
export const PALETTES: Record<string, string[]> = {
  paper: ['#f7f1e5', '#2a2418', '#6e6450', '#868074', '#e2d9c4', '#8a5a3b', '#f7f1e5', '#e5dfd3', '#e3cfb6', '#f3dc8f', '#7d3c5c', '#4a6527', '#94461a', '#6e6450', '#2f5875', '#6f5714', '#5c4a85', '#6e6450', '#a33b2b'],
  white: ['#ffffff', '#141414', '#6e6e6e', '#7e7e7e', '#e4e4e4', '#567195', '#ffffff', '#eaeaea', '#dde3ea', '#f5e08c', '#8a3c8f', '#2e6a37', '#9a4a10', '#6e6e6e', '#2b5c94', '#76560a', '#5d4b9a', '#6e6e6e', '#b0302e'],
  grey: ['#f8f8f8', '#141414', '#6e6e6e', '#7b7b7b', '#e4e4e4', '#567195', '#ffffff', '#e3e3e3', '#d8dde4', '#efdc8a', '#86398b', '#2c6635', '#954710', '#6e6e6e', '#29598f', '#725309', '#5a4895', '#6e6e6e', '#aa2e2c'],
  black: ['#000000', '#ededE8', '#8e8e88', '#828280', '#191919', '#9db6d6', '#0e1520', '#151515', '#2f3740', '#5c4a10', '#c9a8e3', '#a8c995', '#e3b08a', '#8e8e88', '#9db6d6', '#d8c68c', '#b9b0ea', '#8e8e88', '#ee9a90'],
};
