; DRIVEMAP.COM: drivemap at the prompt of a DOS session that wsctl started.
;
; The mapping itself runs in wsctl, on the session's workstation; this
; program carries the command to it and its outcome back, through the
; session's private folder, which is mounted as this program's own drive:
;
;   1. It writes a request: its command tail as DOS gave it, DOS's default
;      drive and the current directory of every drive (REQUEST.TMP, renamed
;      to REQUEST.TXT when whole).
;   2. It waits, sleeping between looks, for wsctl to take the request
;      (REQUEST.TXT gone) and then for the reply (REPLY.TXT) that names the
;      request's number; each wait is bounded, and says so when it ends.
;   3. It prints drivemap's console bytes as they stand, then does what the
;      reply asks: MOUNT (Z:\MOUNT.COM, run by EXEC, its own words sent to
;      NUL), CD on a drive, PATH in the shell's environment, a notice on
;      standard error.
;   4. It ends with drivemap's exit status as its ERRORLEVEL (1 when what
;      the reply asked could not all be done, or nothing came back).
;
; Request (REQUEST_SIZE bytes):
;   0 "DMRQ"  4 number (word)  6 default drive (0 = A)  7 tail length
;   8 the tail (128 bytes)  136 per drive A to Z: a byte (1: known) and its
;   current directory as DOS gives it (64 bytes, ASCIIZ)
; Reply:
;   0 "DMRP"  4 the request's number  6 exit status  7 console length
;   (dword)  11 the console bytes; then lines, CR LF each: "M tail" (MOUNT
;   with this tail), "C path" (CD), "P value" (PATH), "E text" (a notice).

cpu 8086
bits 16
org 100h

REQUEST_SIZE    equ 136 + 26 * 65
HEADER_SIZE     equ 11
CHUNK_SIZE      equ 4096
ACTIONS_SIZE    equ 16384
ENVIRONMENT_MAX equ 32768
TAKE_STEPS      equ 100             ; 5 seconds of 50 ms for wsctl to take a request
STEP_LOW        equ 50000           ; 50 ms in microseconds (INT 15h AH=86h: CX:DX)

main:
        cld
        mov sp, stack_top
        mov bx, 1000h               ; keep 64 KiB, give the rest back for EXEC
        mov ah, 4Ah
        int 21h

        ; The folder's file names, on the program's own drive.
        mov al, [own_drive]
        mov [name_request_tmp], al
        mov [name_request], al
        mov [name_reply], al

        ; The request: header, tail, default drive, current directories.
        mov word [request], 'DM'
        mov word [request + 2], 'RQ'
        xor ah, ah
        int 1Ah                     ; the clock's ticks: the request's number
        mov [request + 4], dx
        mov ah, 19h
        int 21h
        mov [request + 6], al
        mov cl, [80h]
        cmp cl, 127
        jbe .tail_fits
        mov cl, 127
.tail_fits:
        mov [request + 7], cl
        xor ch, ch
        mov si, 81h
        mov di, request + 8
        rep movsb
        mov dl, 1
        mov si, request + 136 + 1
.drives:
        mov ah, 47h
        push si
        push dx
        int 21h
        pop dx
        pop si
        jc .no_directory
        mov byte [si - 1], 1
.no_directory:
        add si, 65
        inc dl
        cmp dl, 26
        jbe .drives

        ; Whatever an earlier run left goes first.
        mov dx, name_reply
        mov ah, 41h
        int 21h
        mov dx, name_request
        mov ah, 41h
        int 21h

        mov dx, name_request_tmp
        xor cx, cx
        mov ah, 3Ch
        int 21h
        jc fail_write
        mov bx, ax
        mov dx, request
        mov cx, REQUEST_SIZE
        mov ah, 40h
        int 21h
        jc fail_write_close
        cmp ax, REQUEST_SIZE
        jne fail_write_close
        mov ah, 3Eh
        int 21h
        jc fail_write
        mov dx, name_request_tmp
        mov di, name_request
        mov ah, 56h
        int 21h
        jc fail_write

        ; wsctl takes the request by renaming it away.
        mov cx, TAKE_STEPS
.not_taken:
        push cx
        mov dx, name_request
        mov ax, 3D00h
        int 21h
        jc .taken
        mov bx, ax
        mov ah, 3Eh
        int 21h
        call sleep
        pop cx
        loop .not_taken
        ; Not taken in time: when it is still there to remove, nothing was
        ; done, nor will be.
        mov dx, name_request
        mov ah, 41h
        int 21h
        jc wait_reply
        mov dx, message_gone
        jmp fail
.taken:
        pop cx

wait_reply:
        mov ax, [wait_seconds]
        mov cx, 20
        mul cx                      ; steps of 50 ms
        mov [steps_left], ax
        mov [steps_left + 2], dx
.look:
        mov dx, name_reply
        mov ax, 3D00h
        int 21h
        jc .not_yet
        mov [reply_handle], ax
        mov bx, ax
        mov dx, header
        mov cx, HEADER_SIZE
        mov ah, 3Fh
        int 21h
        jc .stale
        cmp ax, HEADER_SIZE
        jne .stale
        cmp word [header], 'DM'
        jne .stale
        cmp word [header + 2], 'RP'
        jne .stale
        mov ax, [header + 4]
        cmp ax, [request + 4]
        je got_reply
.stale:
        ; Another request's reply, or one not yet whole: dropped when it is
        ; another's, looked at again when it was being written.
        mov bx, [reply_handle]
        mov ah, 3Eh
        int 21h
        cmp word [header], 'DM'
        jne .not_yet
        mov ax, [header + 4]
        cmp ax, [request + 4]
        je .not_yet
        mov dx, name_reply
        mov ah, 41h
        int 21h
.not_yet:
        sub word [steps_left], 1
        sbb word [steps_left + 2], 0
        mov ax, [steps_left]
        or ax, [steps_left + 2]
        jz .gave_up
        call sleep
        jmp .look
.gave_up:
        mov dx, message_no_reply
        jmp fail

got_reply:
        ; The console bytes, as they stand.
.console:
        mov ax, [header + 7]
        mov dx, [header + 9]
        or dx, dx
        jnz .whole_chunk
        or ax, ax
        jz .console_done
        cmp ax, CHUNK_SIZE
        jbe .this_chunk
.whole_chunk:
        mov ax, CHUNK_SIZE
.this_chunk:
        mov cx, ax
        mov bx, [reply_handle]
        mov dx, chunk
        mov ah, 3Fh
        int 21h
        jc .cut
        or ax, ax
        jz .cut
        sub [header + 7], ax
        sbb word [header + 9], 0
        mov cx, ax
        mov bx, 1
        mov dx, chunk
        mov ah, 40h
        int 21h
        jmp .console
.cut:
        mov byte [failed], 1
        jmp .close
.console_done:
        mov bx, [reply_handle]
        mov dx, actions
        mov cx, ACTIONS_SIZE - 1
        mov ah, 3Fh
        int 21h
        jnc .read
        xor ax, ax
        mov byte [failed], 1
.read:
        mov [actions_end], ax
.close:
        mov bx, [reply_handle]
        mov ah, 3Eh
        int 21h
        mov dx, name_reply
        mov ah, 41h
        int 21h

        ; What the reply asks, line by line.
        mov si, actions
.line:
        mov ax, si
        sub ax, actions
        cmp ax, [actions_end]
        jae finish
        mov di, si
.find_end:
        mov ax, di
        sub ax, actions
        cmp ax, [actions_end]
        jae .line_end
        cmp byte [di], 0Dh
        je .line_end
        inc di
        jmp .find_end
.line_end:
        mov byte [di], 0
        push di
        mov al, [si]
        add si, 2                   ; the kind and its blank
        cmp al, 'M'
        jne .not_mount
        call run_mount
        jmp .next
.not_mount:
        cmp al, 'C'
        jne .not_cd
        mov dx, si
        mov ah, 3Bh
        int 21h
        jnc .next
        mov dx, message_cd
        call say
        mov dx, si
        call say_line
        mov byte [failed], 1
        jmp .next
.not_cd:
        cmp al, 'P'
        jne .not_path
        call set_path
        jmp .next
.not_path:
        cmp al, 'E'
        jne .next
        mov dx, message_prefix
        call say
        mov dx, si
        call say_line
.next:
        pop si
        add si, 2                   ; CR LF
        jmp .line

finish:
        mov al, [header + 6]
        cmp byte [failed], 0
        je .exit
        or al, al
        jnz .exit
        mov al, 1
.exit:
        mov ah, 4Ch
        int 21h

fail_write_close:
        mov ah, 3Eh
        int 21h
fail_write:
        mov dx, message_write
fail:
        call say_line
        mov ax, 4C01h
        int 21h

; Sleeps 50 ms without holding the CPU (INT 15h AH=86h), or until the next
; clock tick where the BIOS cannot.
sleep:
        mov cx, 0
        mov dx, STEP_LOW
        mov ah, 86h
        int 15h
        jnc .slept
        sti
        hlt
.slept:
        ret

; Runs Z:\MOUNT.COM with the ASCIIZ tail at si, its output sent to NUL.
run_mount:
        push si
        mov di, mount_tail + 1
        mov byte [di], ' '
        inc di
        xor cx, cx
        inc cx
.copy:
        lodsb
        or al, al
        jz .copied
        cmp cx, 126
        jae .copied
        stosb
        inc cx
        jmp .copy
.copied:
        mov byte [di], 0Dh
        mov [mount_tail], cl
        ; Standard output and error to NUL for the run, then back.
        mov bx, 1
        mov ah, 45h
        int 21h
        mov [saved_out], ax
        mov bx, 2
        mov ah, 45h
        int 21h
        mov [saved_err], ax
        mov dx, name_nul
        mov ax, 3D01h
        int 21h
        jc .run
        mov bx, ax
        mov cx, 1
        mov ah, 46h
        int 21h
        mov cx, 2
        mov ah, 46h
        int 21h
        mov ah, 3Eh
        int 21h
.run:
        mov [exec_tail + 2], cs
        mov [exec_fcb1 + 2], cs
        mov [exec_fcb2 + 2], cs
        mov [saved_sp], sp
        mov dx, name_mount
        mov bx, exec_block
        mov ax, 4B00h
        int 21h
        cli
        mov ax, cs
        mov ss, ax
        mov sp, [cs:saved_sp]
        sti
        mov ds, ax
        mov es, ax
        mov bx, [saved_out]
        mov cx, 1
        mov ah, 46h
        int 21h
        mov ah, 3Eh
        int 21h
        mov bx, [saved_err]
        mov cx, 2
        mov ah, 46h
        int 21h
        mov ah, 3Eh
        int 21h
        pop si
        ret

; Sets PATH to the ASCIIZ value at si in the environment of the shell that
; started this program (its PSP at offset 16h, the environment's segment at
; that PSP's offset 2Ch): the block is rebuilt with the other variables, then
; PATH, then what follows the variables (a count and the program's name),
; and copied back when it fits the block's arena.
set_path:
        push si
        mov es, [16h]
        mov ax, [es:2Ch]
        or ax, ax
        jz .no_room
        mov [environment], ax
        dec ax
        mov es, ax
        mov ax, [es:3]              ; the arena's size in paragraphs
        cmp ax, ENVIRONMENT_MAX / 16
        jbe .size
        mov ax, ENVIRONMENT_MAX / 16
.size:
        mov cl, 4
        shl ax, cl
        mov [environment_size], ax
        push cs
        pop es
        push ds
        mov ds, [environment]
        xor si, si
        mov di, new_environment
.variable:
        cmp byte [si], 0
        je .variables_end
        cmp word [si], 'PA'
        jne .keep
        cmp word [si + 2], 'TH'
        jne .keep
        cmp byte [si + 4], '='
        jne .keep
.skip:
        lodsb
        or al, al
        jnz .skip
        jmp .variable
.keep:
        cmp di, new_environment + ENVIRONMENT_MAX
        jae .no_room_ds
        lodsb
        stosb
        or al, al
        jnz .keep
        jmp .variable
.no_room_ds:
        pop ds
        jmp .no_room
.variables_end:
        inc si                      ; the empty string's NUL
        pop ds
        mov [trailer], si
        pop si
        push si
        mov ax, 'PA'
        stosw
        mov ax, 'TH'
        stosw
        mov al, '='
        stosb
.value:
        cmp di, new_environment + ENVIRONMENT_MAX
        jae .no_room
        lodsb
        stosb
        or al, al
        jnz .value
        xor al, al
        stosb
        ; The count and the program's name after the variables, kept.
        push ds
        mov si, [cs:trailer]
        mov ds, [cs:environment]
        cmp word [si], 1
        jne .trailer_done
        movsw
.name:
        lodsb
        stosb
        or al, al
        jnz .name
.trailer_done:
        pop ds
        mov cx, di
        sub cx, new_environment
        cmp cx, [environment_size]
        ja .no_room
        mov es, [environment]
        xor di, di
        mov si, new_environment
        rep movsb
        push cs
        pop es
        pop si
        ret
.no_room:
        push cs
        pop es
        mov dx, message_no_room
        call say_line
        mov byte [failed], 1
        pop si
        ret

; Writes the ASCIIZ text at dx to standard error; say_line adds CR LF.
say:
        push si
        mov si, dx
        xor cx, cx
.count:
        cmp byte [si], 0
        je .write
        inc si
        inc cx
        jmp .count
.write:
        mov bx, 2
        mov ah, 40h
        int 21h
        pop si
        ret
say_line:
        call say
        mov dx, line_end
        jmp say

name_request_tmp: db '?:\REQUEST.TMP', 0
name_request:     db '?:\REQUEST.TXT', 0
name_reply:       db '?:\REPLY.TXT', 0
name_mount:       db 'Z:\MOUNT.COM', 0
name_nul:         db 'NUL', 0
line_end:         db 0Dh, 0Ah, 0
message_prefix:   db 'DRIVEMAP: ', 0
message_write:    db 'DRIVEMAP: cannot write the request in the folder of wsctl', 27h, 's session; '
                  db 'nothing was changed', 0
message_gone:     db 'DRIVEMAP: wsctl', 27h, 's side of this DOS session does not answer '
                  db '(is it gone?); nothing was changed', 0
message_no_reply: db 'DRIVEMAP: no reply from wsctl in time; the workstation may have changed '
                  db 'without DOS seeing it (wsctl show tells)', 0
message_cd:       db 'DRIVEMAP: DOS cannot change to ', 0
message_no_room:  db 'DRIVEMAP: the environment of DOS', 27h, 's shell has no room for the '
                  db 'new PATH', 0

exec_block:       dw 0              ; the environment: the shell's, copied
exec_tail:        dw mount_tail, 0
exec_fcb1:        dw 5Ch, 0
exec_fcb2:        dw 6Ch, 0

failed:           db 0

; What wsctl appends to the image when it puts the program in the folder
; lies right after it, where the uninitialised data begins (aligned to
; nothing, so that the two meet):
;   wait_seconds  dw  the longest wait for a reply, in seconds
;   own_drive     db  the folder's drive letter
section .bss align=1
wait_seconds:     resw 1
own_drive:        resb 1
steps_left:       resd 1
reply_handle:     resw 1
actions_end:      resw 1
saved_out:        resw 1
saved_err:        resw 1
saved_sp:         resw 1
environment:      resw 1
environment_size: resw 1
trailer:          resw 1
header:           resb HEADER_SIZE
mount_tail:       resb 130
request:          resb REQUEST_SIZE
chunk:            resb CHUNK_SIZE
actions:          resb ACTIONS_SIZE
new_environment:  resb ENVIRONMENT_MAX + 256
                  resb 1024
stack_top:
