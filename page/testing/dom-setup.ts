// jsdom's Blob and File lack the reading methods every browser has; these
// read through jsdom's own FileReader, so the bytes are the ones it holds.
if (typeof window !== 'undefined' && typeof FileReader !== 'undefined' && !Blob.prototype.arrayBuffer) {
  const read = (blob: Blob, as: 'readAsArrayBuffer' | 'readAsText') =>
    new Promise<ArrayBuffer | string>((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve(reader.result as ArrayBuffer | string);
      reader.onerror = () => reject(reader.error);
      reader[as](blob);
    });
  Blob.prototype.arrayBuffer = function (this: Blob) {
    return read(this, 'readAsArrayBuffer') as Promise<ArrayBuffer>;
  };
  Blob.prototype.text = function (this: Blob) {
    return read(this, 'readAsText') as Promise<string>;
  };
}

// Node's URL, which the test DOM puts in the place of its own, has no object
// addresses for jsdom's Blob; an address is all the page's code needs of one.
if (typeof window !== 'undefined' && typeof URL.createObjectURL !== 'function') {
  let made = 0;
  URL.createObjectURL = () => `blob:mirn-test/${++made}`;
  URL.revokeObjectURL = () => {};
}
